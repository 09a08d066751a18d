// Values of the options that shape later actions of a run.
#ifndef OEM_OPTIONS_H
#define OEM_OPTIONS_H

#include "oem_inspect.h"

// The value of --hw-ver=: a decimal or 0x-hexadecimal number of at most 32
// bits, "all" or "none". False for anything else.
bool parse_hw_ver_option(const char *value, hw_ver_choice_t *choice);

#endif
