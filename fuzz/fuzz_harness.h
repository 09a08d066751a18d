// What the fuzz targets share. Each input is handed to the program's
// functions on a state of its own (a compile in memory, an inspection of
// the bytes), so nothing carries over from one input to the next.
#ifndef FUZZ_HARNESS_H
#define FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_common.h"
#include "oem_image.h"

// The driver normally defines the block next to main(); libFuzzer brings
// its own main(), so the harness defines it instead.
iot_oem_cfg_t oemcfg;

// An input as the first IMAGE_BUF_SIZE bytes of an image file, zero behind
// its end, as an action reads it; and the size the action knows.
static inline void fuzz_image_bytes(const uint8_t *data, size_t size, uint8_t *image)
{
    size_t n = size < IMAGE_BUF_SIZE ? size : IMAGE_BUF_SIZE;
    memcpy(image, data, n);
    memset(image + n, 0, IMAGE_BUF_SIZE - n);
}

static inline uint32_t fuzz_file_size(size_t size)
{
    return size > IMAGE_BUF_SIZE ? IMAGE_BUF_SIZE + 1 : (uint32_t)size;
}

#endif
