// The pin map: one self-contained HTML page of an oem bin file. It shows
// the block's identity and every table's CRC-32, each table's GPIOs as a
// drawn grid, a comparison of the tables, the peripheral instances each
// core owns and a plain list of every pin. Every element that stands for
// a used pin slot carries the slot's values as data attributes.
#ifndef OEM_PINMAP_H
#define OEM_PINMAP_H

#include <stdint.h>

#include "oem_image.h"
#include "oem_out.h"
#include "oem_tool_hw3.h"

// --pinmap=: verifies the image as --decompile= does and prints its page
// on standard output. With `chosen` and one version in `versions`, the
// first table of that version is shown first (an image without it is
// refused); otherwise the block's table is.
void oem_pinmap_hw(const char *filename, const hw_ver_choice_t *versions, bool chosen);

// The page of a verified image: `image` holds its first 4096 bytes, `chain`
// its walk; `first` is the chain index of the table shown first. Pure: it
// only writes to `o`, a writer in memory (out_memory()), since its pieces
// are larger than a writer with a sink takes.
void pinmap_page(out_buf_t *o, const char *name, uint32_t file_size, const uint8_t *image,
                 const image_chain_t *chain, uint32_t first);

#endif
