// The decompiler: turns an oem bin file back into a board configuration
// that compiles into the same image, byte for byte.
#ifndef OEM_DECOMPILE_H
#define OEM_DECOMPILE_H

#include <stddef.h>
#include <stdint.h>

#include "oem_image.h"
#include "oem_out.h"

#include "oem_inspect.h"

#define DECOMPILE_RANGES_MAX 64 // ranges a forced text marks at most

// What decompiling an image came to: refused (no configuration produces
// it), or with --force the ranges the text marks "# not reproduced" and
// those past the most it marks; the table and file offset of the refusal
// or of the first such range.
typedef struct _decompile_outcome_t {
    uint8_t refused;
    int32_t table;
    uint32_t offset;
    int ranges;
    int ranges_left_out;
} decompile_outcome_t;

// The board configuration of an inspected image (walked, every CRC-32
// sound) in `text`, a writer in memory; it compiles into the same image
// byte for byte. False when the image is refused. With `force`, the text
// of every byte a line can write is made, with a comment for each range it
// cannot.
bool decompile_image(out_buf_t *text, const char *name, const inspection_t *in, bool force,
                     decompile_outcome_t *outcome);

// A run of image bytes that a configuration does not reproduce.
typedef struct _byte_range_t {
    uint32_t start; // file offsets, end excluded
    uint32_t end;
    int32_t table;  // chain index of the table it lies in, -1 for none
    uint8_t beyond_file; // the configuration gives bytes past the file's end
} byte_range_t;

// The board configuration text of a walked chain. `name` is the image's
// file name, for the header comment. `form` holds one flag per table:
// non-zero writes it as a table stored whole, whatever the image says.
// Each of the `count` ranges gets a comment that shows the bytes `image`
// holds there. Pure: it only writes to `o`.
void decompile_text(out_buf_t *o, const char *name, const image_chain_t *chain,
                    const uint8_t *form, const uint8_t *image, const byte_range_t *ranges,
                    int count);

#endif
