/* Host driver for the reader's row of bench/run.sh: reads an image and,
 * for each hardware version given, copies the image once (copy_image) and
 * finds the version's table (find_tables), so that callgrind can count the
 * instructions of each function alone:
 *
 *     reader_find IMAGE VERSION...
 *
 * Exits with 1 when a table is not found. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_reader.h"

static uint8_t image[4096], copy[4096], table[OEM_TABLE_SIZE];

__attribute__((noinline)) void copy_image(size_t size)
{
    memcpy(copy, image, size);
    __asm__ volatile("" : : "r"(copy) : "memory");
}

__attribute__((noinline)) int find_tables(size_t size, uint32_t version)
{
    return oem_find_table(image, size, version, table);
}

int main(int argc, char **argv)
{
    FILE *f = argc > 2 ? fopen(argv[1], "rb") : NULL;
    size_t size;
    int i;
    if (!f)
        return 2;
    size = fread(image, 1, sizeof image, f);
    fclose(f);
    for (i = 2; i < argc; i++) {
        copy_image(size);
        if (find_tables(size, (uint32_t)strtoul(argv[i], NULL, 0)) != OEM_OK)
            return 1;
    }
    return 0;
}
