// The actions that inspect an image file and print it another way than
// the text report: each reads the file, inspects it, prints its result on
// standard output and, when it succeeds, makes the image the run's, so
// that a later --output= writes it. A failed inspection ends the run with
// the inspection's message, after what the document could show.
#ifndef OEM_ACTIONS_H
#define OEM_ACTIONS_H

#include "oem_inspect.h"

// --json=: the versions `versions` names rebuilt as a device would.
void oem_json_report_hw(const char *filename, const hw_ver_choice_t *versions);

// --pinmap=: with `chosen` and one version in `versions`, the first table
// of that version shown first (an image without it is refused).
void oem_pinmap_hw(const char *filename, const hw_ver_choice_t *versions, bool chosen);

// --decompile=: a board configuration that compiles into the same image;
// an image no configuration produces is refused, unless `force` is set:
// then the text marks what it cannot give back, with one warning on
// standard error.
void oem_decompile_hw(const char *filename, bool force);

#endif
