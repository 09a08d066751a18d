// What every action that inspects an image file does around its report:
// read the file and inspect it with the run's checks, then print the
// image's findings and end the run with the error that stopped the
// inspection, or with the findings' verdict.
#ifndef OEM_INSPECT_ACTION_H
#define OEM_INSPECT_ACTION_H

#include <stdio.h>

#include "oem_inspect.h"

// Opens the image file `name`; a file that cannot be opened ends the run
// with its message.
FILE *inspect_file_open(const char *name);

// Reads the opened file and inspects it; a read that fails ends the run
// with its message. The result is the action's until the next call.
inspection_t *inspect_file_read(FILE *fp, const char *name, const hw_ver_choice_t *choice);

// Both.
inspection_t *inspect_file(const char *name, const hw_ver_choice_t *choice);

// The image's findings, then `message` and status 1.
[[noreturn]] void inspect_file_die(inspection_t *in, const char *name, const char *message);

// The image's findings; then the message of the error that stopped the
// inspection, if one did, or the findings' verdict.
void inspect_file_finish(inspection_t *in, const char *name);

#endif
