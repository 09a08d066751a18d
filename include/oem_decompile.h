// The decompiler: turns an oem bin file back into a board configuration
// that compiles into the same image, byte for byte.
#ifndef OEM_DECOMPILE_H
#define OEM_DECOMPILE_H

#include <stddef.h>
#include <stdint.h>

#include "oem_image.h"
#include "oem_out.h"

// --decompile=: verifies the image as an inspection does up to the end of
// the walk, then prints its board configuration on standard output. An
// image no configuration can produce is refused, unless `force` is set:
// then the configuration of every byte a line can write is printed, with a
// comment for each range it cannot, and one warning on standard error.
void oem_decompile_hw(const char *filename, bool force);

// A run of image bytes that a configuration does not reproduce.
typedef struct _byte_range_t {
    uint32_t start; // file offsets, end excluded
    uint32_t end;
    int32_t table;  // chain index of the table it lies in, -1 for none
    uint8_t beyond_file; // the configuration gives bytes past the file's end
} byte_range_t;

// The board configuration text of a walked chain. `name` is the image's
// file name, for the header comment. `form` holds one flag per table:
// non-zero writes it as a table stored whole, whatever the image says. Each of the `count` ranges gets a comment that shows the
// image's bytes `image` holds there. Pure: it only writes to `o`.
void decompile_text(out_buf_t *o, const char *name, const image_chain_t *chain,
                    const uint8_t *form, const uint8_t *image, const byte_range_t *ranges,
                    int count);

#endif
