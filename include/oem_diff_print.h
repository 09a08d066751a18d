// The changes of --diff= as text, one line per change, or as one JSON
// document; docs/diff.md describes both and docs/oem-diff.schema.json
// defines the document.
#ifndef OEM_DIFF_PRINT_H
#define OEM_DIFF_PRINT_H

#include "oem_diff.h"
#include "oem_out.h"

void diff_print_text(out_buf_t *o, const diff_t *d);

// `sides`: what the old and the new file were read as (diff_side_t).
void diff_print_json(out_buf_t *o, const diff_t *d, const uint8_t sides[2]);

#endif
