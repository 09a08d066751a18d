// The checks against a chip profile: a board's tables, or an image's,
// compared with what the part has. They run with the other checks, when
// a profile is in use.
//
// What check_finding_t.value holds, per check (a board's finding points at
// the table's own line that wrote the byte; an image's names its table):
//   core-range        v0 category (gpio for a pin slot), v1 instance or GPIO, v2 core,
//                     v3 pin slot
//   gpio-absent       v0 GPIO, v3 pin slot
//   input-only-output v0 GPIO, v1 matrix output number, v3 pin slot
//   reserved-pin      v0 GPIO, v1 reason, v3 pin slot
//   instance-absent   v0 category, v1 instance, v2 1 for a pin's signal, v3 pin slot, v4 GPIO
#ifndef OEM_CHIP_CHECK_H
#define OEM_CHIP_CHECK_H

#include <stddef.h>

#include "oem_check.h"
#include "oem_chip.h"

// The profile the checks use from now on; NULL for none, as at the start.
void chip_check_use(const chip_profile_t *profile);

// The chip checks that are on, over a compiled board (its trace and its
// complete tables) and over an image's walk, into `out`. Nothing without a
// profile.
void chip_check_board(compile_trace_t *t, iot_board_info_v1_t *const *tables, int count,
                      check_findings_t *out);
void chip_check_image(const image_chain_t *chain, check_findings_t *out);

// The message of a chip check's finding, from the profile in use.
void chip_finding_message(const check_finding_t *f, char *out, size_t size);

#endif
