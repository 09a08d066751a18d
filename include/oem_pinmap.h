// The pin map: one self-contained HTML page of an oem bin file. It shows
// the block's identity and every table's CRC-32, each table's GPIOs as a
// drawn grid (a table with the pins of the one before it names the table
// that shows them instead), a comparison of the tables, the peripheral
// instances each core owns and a plain list of every pin. Every element
// that stands for a used pin slot carries the slot's values as data
// attributes.
#ifndef OEM_PINMAP_H
#define OEM_PINMAP_H

#include <stdint.h>

#include "oem_image.h"
#include "oem_out.h"
#include "oem_inspect.h"

#define PINMAP_PAGE_START 262144 // a page of a few tables fits without growing

// The table a page shows first: with `chosen` and one version in
// `versions`, the first table of that version (-1 when the image has
// none); otherwise the block's table.
int32_t pinmap_first_table(const image_chain_t *chain, const hw_ver_choice_t *versions,
                           bool chosen);

// The page of a verified image: `image` holds its first 4096 bytes, `chain`
// its walk; `first` is the chain index of the table shown first. Pure: it
// only writes to `o`, a writer in memory (out_memory()), since its pieces
// are larger than a writer with a sink takes.
void pinmap_page(out_buf_t *o, const char *name, uint32_t file_size, const uint8_t *image,
                 const image_chain_t *chain, uint32_t first);

#endif
