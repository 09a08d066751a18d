/* A main() for the C reader that docs/image-format.md prints. The test
 * extracts that code block to image_format_reader.c and compiles this file
 * with it:
 *
 *     reader IMAGE VERSION...
 *
 * For each hardware version the reader is asked for the table of that
 * version. The table it returns is printed in the format of the
 * inspector's table dump, so that the two can be compared line for line,
 * followed by the length of the shortest start of the image from which the
 * reader still finds it. A version it does not find prints "none". */
#include "image_format_reader.c"

#include <stdio.h>
#include <stdlib.h>

#define IMAGE_MAX 8192

/* The peripheral arrays of a table in dump order: name, offset, entries. */
static const struct {
    const char *name;
    unsigned offset, count;
} peripherals[] = {
    {"uart", 388, 8},      {"pwm", 404, 12},     {"adc", 428, 20},  {"ledc", 468, 8},
    {"spi", 484, 4},       {"i2c", 492, 4},      {"spinlock", 500, 16}, {"dma", 532, 25},
    {"gptimer", 582, 12},  {"mailbox", 606, 6},  {"wdg", 618, 3},
};

static void print_table(const uint8_t *t)
{
    unsigned i, k;
    printf("resource info, crc:0x%08x, hw_version:0x%08x, mode:%d, diff hw_ver:0x%08x, "
           "length:%d, have next:%d\n",
           (unsigned)le32(t), (unsigned)HW_VERSION(t), MODE(t), (unsigned)DIFF_HW_VER(t),
           LENGTH(t), HAVE_NEXT(t));
    if (le32(t) == crc32(t + 4, TABLE_LEN - 4))
        printf("resource crc check pass\n");
    else
        printf("crc mismatch\n");
    for (i = 0; i < 62; i++) {
        const uint8_t *p = t + 16 + 6 * i;
        if (p[0] != 0xFF)
            printf("pin info, index:%u, gpio:%d, core:%d, func:%d, inid:%d, outid:%d, "
                   "purpose:%d\n",
                   i, p[0], p[1], p[2], p[3], p[4], p[5]);
    }
    for (k = 0; k < sizeof peripherals / sizeof peripherals[0]; k++)
        for (i = 0; i < peripherals[k].count; i++) {
            const uint8_t *e = t + peripherals[k].offset + 2 * i;
            if (e[0] != 0xFF)
                printf("%s info, index:%u, core:%d, purpose:%d\n", peripherals[k].name, i, e[0],
                       e[1]);
        }
    printf("\n");
}

/* The reader on the first `n` bytes of the image, in a block of exactly
 * that size, so that a sanitizer sees any read past them. */
static int find_in_prefix(const uint8_t *img, size_t n, uint32_t want, uint8_t *out)
{
    uint8_t *copy = malloc(n ? n : 1);
    int result;
    if (!copy)
        abort();
    memcpy(copy, img, n);
    result = oem_find_table(copy, n, want, out);
    free(copy);
    return result;
}

/* The shortest start of the image from which the reader finds `want`, or
 * 0 if some longer start fails again. */
static size_t shortest_prefix(const uint8_t *img, size_t len, uint32_t want)
{
    uint8_t table[TABLE_LEN];
    size_t n, shortest = 0;
    int found = 0;
    for (n = 0; n <= len; n++) {
        int ok = find_in_prefix(img, n, want, table) == 0;
        if (ok && !found) {
            shortest = n;
            found = 1;
        } else if (!ok && found) {
            return 0;
        }
    }
    return shortest;
}

int main(int argc, char **argv)
{
    static uint8_t img[IMAGE_MAX];
    size_t len;
    int i;
    FILE *fp = argc >= 2 ? fopen(argv[1], "rb") : NULL;
    if (!fp) {
        fprintf(stderr, "usage: reader IMAGE VERSION...\n");
        return 2;
    }
    len = fread(img, 1, sizeof img, fp);
    fclose(fp);
    for (i = 2; i < argc; i++) {
        uint32_t want = (uint32_t)strtoul(argv[i], NULL, 0);
        uint8_t table[TABLE_LEN];
        if (find_in_prefix(img, len, want, table) != 0) {
            printf("version 0x%08x: none\n", (unsigned)want);
            continue;
        }
        printf("version 0x%08x:\n", (unsigned)want);
        print_table(table);
        printf("shortest image: %lu\n", (unsigned long)shortest_prefix(img, len, want));
    }
    return 0;
}
