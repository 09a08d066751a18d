/* Runs the boot example of docs/reader.md on an image file, with the
 * board's functions printing what they would do:
 *
 *     reader_boot_example IMAGE STRAPS
 *
 * The straps give the hardware version; the exit status is 0 when the
 * example routed the pins. */
#include <stdio.h>
#include <stdlib.h>

#include "oem_reader.h"

int board_route_pins(const uint8_t *image, size_t size);

static uint32_t straps;

uint32_t board_read_straps(void)
{
    return straps;
}

void board_route_input(unsigned gpio, unsigned func, unsigned matrix_in)
{
    printf("gpio %u func %u -> input %u\n", gpio, func, matrix_in);
}

void board_route_output(unsigned gpio, unsigned func, unsigned matrix_out)
{
    printf("gpio %u func %u <- output %u\n", gpio, func, matrix_out);
}

int main(int argc, char **argv)
{
    static uint8_t image[4096];
    FILE *f;
    size_t size;
    int err;
    if (argc != 3 || !(f = fopen(argv[1], "rb")))
        return 2;
    size = fread(image, 1, sizeof image, f);
    fclose(f);
    straps = (uint32_t)strtoul(argv[2], NULL, 0);
    err = board_route_pins(image, size);
    printf("%s\n", oem_strerror(err));
    return err != OEM_OK;
}
