/* The reader's unit table, in C and on its own, so that it also runs for
 * a cross-compiled target (a big-endian one under qemu-user): each row
 * builds a small image with the builder below, calls one function of the
 * reader and expects one code. The builder writes every field byte by
 * byte, little-endian, whatever the host's order. Exit status 0 when every
 * row passes. */
#include <stdio.h>
#include <string.h>

#include "oem_reader.h"

#define BLOCK_LEN 1031u
#define TABLE_AT 202u
#define TABLE_LEN 642u
#define HDR_LEN 16u
#define TABLES_MAX 130

/* --------------------------------------------------------- image builder */

/* The image being built, and each table complete, as the CRC-32 needs it. */
static uint8_t image[8192];
static size_t image_len;
static uint8_t complete[TABLES_MAX][TABLE_LEN];
static size_t header_at[TABLES_MAX];
static unsigned tables;

static void put16(uint8_t *p, unsigned v)
{
    p[0] = (uint8_t)(v & 0xFFu);
    p[1] = (uint8_t)(v >> 8 & 0xFFu);
}

static void put32(uint8_t *p, uint32_t v)
{
    put16(p, (unsigned)(v & 0xFFFFu));
    put16(p + 2, (unsigned)(v >> 16));
}

static uint32_t crc32_of(const uint8_t *p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    while (n-- > 0) {
        int k;
        crc ^= *p++;
        for (k = 0; k < 8; k++)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

/* A fresh table: all 0xFF, then its header fields and one routed pin. */
static void table_init(uint8_t *t, uint32_t version, unsigned mode, uint32_t base)
{
    memset(t, 0xFF, TABLE_LEN);
    put32(t + 4, version);
    put32(t + 8, base);
    put16(t + 12, TABLE_LEN - HDR_LEN);
    t[14] = (uint8_t)(0xF8u | mode);
    t[16] = 10;  /* pin 0: gpio 10, core 0, func 0, no input, output 1 */
    t[17] = 0;
    t[18] = 0;
    t[20] = 1;
}

static void start_image(uint32_t version)
{
    memset(image, 0, sizeof image);
    table_init(complete[0], version, 0, 0xFFFFFFFFu);
    header_at[0] = TABLE_AT;
    tables = 1;
    image_len = BLOCK_LEN;
}

static void add_full(uint32_t version)
{
    table_init(complete[tables], version, 0, 0xFFFFFFFFu);
    header_at[tables++] = image_len;
    image_len += TABLE_LEN;
}

/* A differential table on the complete table `base`, with one record that
 * puts `value` at table offset `at` (no record when `at` is 0). */
static void add_diff(uint32_t version, unsigned base, unsigned at, uint8_t value)
{
    uint8_t *t = complete[tables], *h = image + image_len, fresh[TABLE_LEN];
    memcpy(t, complete[base], TABLE_LEN);
    table_init(fresh, version, 1, oem_table_hw_version(complete[base]));
    memcpy(h, fresh, HDR_LEN);
    put16(h + 12, at ? 5u : 0u);
    if (at) {
        put16(h + HDR_LEN, at);
        put16(h + HDR_LEN + 2, 1);
        h[HDR_LEN + 4] = value;
        t[at] = value;
    }
    memcpy(t, h, HDR_LEN);
    header_at[tables++] = image_len;
    image_len += HDR_LEN + (at ? 5u : 0u);
}

/* Sets have_next and every CRC-32, copies the whole tables into place and
 * gives the block its check byte. */
static void seal(void)
{
    unsigned i;
    for (i = 0; i < tables; i++) {
        uint8_t *t = complete[i];
        t[14] = (uint8_t)((t[14] & ~4u) | (i + 1 < tables ? 4u : 0u));
        put32(t, crc32_of(t + 4, TABLE_LEN - 4));
        memcpy(image + header_at[i], t, (t[14] & 3u) == 0 || i == 0 ? TABLE_LEN : HDR_LEN);
    }
    image[0] = (uint8_t)(crc32_of(image + 1, BLOCK_LEN - 1) >> 24);
}

/* ----------------------------------------------------------------- images */

/* Version 1 in the block, 3 on it, 2 on 3: the record of each sets a pin. */
static void chain_of_three(void)
{
    start_image(1);
    add_diff(3, 0, 22, 12);
    add_diff(2, 1, 28, 13);
    seal();
}

static void too_many_tables(void)
{
    uint32_t v;
    start_image(1);
    for (v = 2; v <= 129; v++)
        add_diff(v, 0, 0, 0);
    seal();
}

/* Four whole tables and a differential one past 3001 bytes after the
 * block, but within 4096 bytes of the file. */
static void past_tail(void)
{
    uint32_t v;
    start_image(1);
    for (v = 4; v <= 7; v++)
        add_full(v);
    seal();
    add_diff(2, 0, 0, 0);
    put16(image + header_at[5] + 12, 440); /* 110 empty records */
    image_len += 440;
    image[header_at[4] + 14] |= 4; /* have_next on the last whole table */
    put32(image + header_at[4], crc32_of(image + header_at[4] + 4, TABLE_LEN - 4));
}

static void five_whole_tables(void)
{
    uint32_t v;
    start_image(1);
    for (v = 4; v <= 8; v++)
        add_full(v);
    seal();
}

static void no_base(void)
{
    chain_of_three();
    put32(image + header_at[1] + 8, 9);
}

static void diff_length_700(void)
{
    chain_of_three();
    put16(image + header_at[1] + 12, 700);
}

static void record_past_table(void)
{
    chain_of_three();
    put16(image + header_at[2] + HDR_LEN, 642); /* one byte at 642 */
}

static void table_crc_wrong(void)
{
    chain_of_three();
    image[header_at[2] + HDR_LEN + 4] ^= 1; /* the record's data byte */
}

static void check_byte_wrong(void)
{
    chain_of_three();
    image[0] ^= 0x80;
}

/* ------------------------------------------------------------------ rows */

typedef enum { CHECK, FIND } call_t;

typedef struct {
    const char *name;
    void (*build)(void);
    call_t call;
    uint32_t version; /* FIND: the version asked for */
    long size;        /* bytes passed: that many, or the image's length plus a negative */
    int expected;
} row_t;

static const row_t rows[] = {
    {"a sealed chain passes", chain_of_three, CHECK, 0, 0, OEM_OK},
    {"its deepest table is found", chain_of_three, FIND, 2, 0, OEM_OK},
    {"the block's table is found", chain_of_three, FIND, 1, 0, OEM_OK},
    {"a version no table has", chain_of_three, FIND, 99, 0, OEM_ERR_NO_VERSION},
    {"one byte short of the chain", chain_of_three, CHECK, 0, -1, OEM_ERR_TRUNCATED},
    {"one byte short of the block", chain_of_three, FIND, 1, 1030, OEM_ERR_TRUNCATED},
    {"one byte short of the table found", chain_of_three, FIND, 2, -1, OEM_ERR_TRUNCATED},
    {"the check byte", check_byte_wrong, CHECK, 0, 0, OEM_ERR_BLOCK_CHECK},
    {"a table's CRC-32", table_crc_wrong, CHECK, 0, 0, OEM_ERR_TABLE_CRC},
    {"129 tables", too_many_tables, CHECK, 0, 0, OEM_ERR_TOO_MANY_TABLES},
    {"... a device still finds the last", too_many_tables, FIND, 129, 0, OEM_OK},
    {"a chain past 4096 bytes", five_whole_tables, CHECK, 0, 0, OEM_ERR_RANGE},
    {"a table past 3001 bytes after the block", past_tail, FIND, 2, 0, OEM_ERR_RANGE},
    {"... cut short, still out of range", past_tail, FIND, 2, -10, OEM_ERR_RANGE},
    {"... which the walk reads", past_tail, CHECK, 0, 0, OEM_ERR_TABLE_CRC},
    {"no base", no_base, CHECK, 0, 0, OEM_ERR_NO_BASE},
    {"length 700", diff_length_700, CHECK, 0, 0, OEM_ERR_DIFF_LENGTH},
    {"a record past the table", record_past_table, CHECK, 0, 0, OEM_ERR_RECORD},
    {"... as a device reads it", record_past_table, FIND, 2, 0, OEM_ERR_RECORD},
};

static int failures;

static void expect(int ok, const char *name, const char *what)
{
    if (!ok) {
        printf("FAIL: %s: %s\n", name, what);
        failures++;
    }
}

static void run_row(const row_t *r)
{
    uint8_t table[OEM_TABLE_SIZE];
    size_t size;
    int got;
    r->build();
    size = r->size > 0 ? (size_t)r->size : (size_t)((long)image_len + r->size);
    got = r->call == CHECK ? oem_check_image(image, size)
                           : oem_find_table(image, size, r->version, table);
    if (got != r->expected) {
        printf("FAIL: %s: %s (%d), not %s (%d)\n", r->name, oem_strerror(got), got,
               oem_strerror(r->expected), r->expected);
        failures++;
    }
}

/* The table found is the builder's complete table of that version. */
static void found_tables_are_complete(void)
{
    uint8_t table[OEM_TABLE_SIZE];
    unsigned i;
    chain_of_three();
    for (i = 0; i < tables; i++) {
        uint32_t v = oem_table_hw_version(complete[i]);
        expect(oem_find_table(image, image_len, v, table) == OEM_OK &&
                   memcmp(table, complete[i], TABLE_LEN) == 0 && oem_check_table(table) == OEM_OK,
               "found tables", "differ from the builder's");
    }
}

static void accessors(void)
{
    uint8_t table[OEM_TABLE_SIZE];
    oem_identity_t id;
    oem_pin_t pin;
    oem_instance_t inst;
    chain_of_three();
    image[8] = 0x78, image[9] = 0x56, image[10] = 0x34, image[11] = 0x12;
    image[44] = 'B', image[45] = 'A';
    image[198] = 0xAB, image[199] = 0x2A << 2 | 2;
    expect(oem_image_identity(image, image_len, &id) == OEM_OK && id.module_type == 0x12345678u &&
               id.vendor_id == ('A' << 8 | 'B') && id.board_id == 0x2AB &&
               id.resource_version == 0x2A,
           "identity", "fields");
    expect(oem_image_identity(image, BLOCK_LEN - 1, &id) == OEM_ERR_TRUNCATED, "identity",
           "a short block");
    expect(oem_find_table(image, image_len, 2, table) == OEM_OK, "accessors", "find");
    expect(oem_table_pin(table, 2, &pin) == OEM_OK && pin.gpio == 13, "pin", "slot 2");
    expect(oem_table_pin(table, 3, &pin) == OEM_ERR_NOT_FOUND, "pin", "a free slot");
    expect(oem_table_pin(table, OEM_PIN_SLOTS, &pin) == OEM_ERR_NOT_FOUND, "pin", "slot 62");
    expect(oem_table_signal_pin(table, OEM_MATRIX_OUTPUT, 1) == 0, "signal", "output 1");
    expect(oem_table_signal_pin(table, OEM_MATRIX_INPUT, 1) == OEM_ERR_NOT_FOUND, "signal",
           "no input 1");
    expect(oem_table_signal_pin(table, OEM_MATRIX_INPUT, OEM_NONE) == OEM_ERR_NOT_FOUND, "signal",
           "0xFF is no number");
    table[388] = 1, table[389] = 4, table[618 + 4] = 2, table[618 + 5] = 7;
    expect(oem_table_instance(table, OEM_UART, 0, &inst) == OEM_OK && inst.core == 1 &&
               inst.purpose == 4,
           "instance", "uart 0");
    expect(oem_table_instance(table, OEM_WDG, 2, &inst) == OEM_OK && inst.core == 2 &&
               inst.purpose == 7,
           "instance", "wdg 2, the last entry");
    expect(oem_table_instance(table, OEM_WDG, 3, &inst) == OEM_ERR_NOT_FOUND, "instance",
           "wdg 3");
    expect(oem_table_instance(table, OEM_CATEGORIES, 0, &inst) == OEM_ERR_NOT_FOUND, "instance",
           "no such category");
    expect(oem_check_image(NULL, 0) == OEM_ERR_ARGUMENT, "arguments", "no image");
    expect(oem_find_table(image, image_len, 2, NULL) == OEM_ERR_ARGUMENT, "arguments", "no table");
    expect(strcmp(oem_strerror(OEM_ERR_NOT_FOUND), "no such pin, instance or signal") == 0 &&
               strcmp(oem_strerror(1), "unknown error") == 0 &&
               strcmp(oem_strerror(-12), "unknown error") == 0,
           "strerror", "texts");
}

int main(void)
{
    const uint16_t probe = 1;
    size_t i;
    for (i = 0; i < sizeof rows / sizeof rows[0]; i++)
        run_row(&rows[i]);
    found_tables_are_complete();
    accessors();
    printf("%s-endian host: %d failure(s)\n", *(const uint8_t *)&probe ? "little" : "big",
           failures);
    return failures != 0;
}
