/* The firmware's reader of an oem bin file. Every byte of the image is
 * reached through area_at(), which checks the span against both the bytes
 * the format lets a reader see and the bytes the caller passed; every
 * multi-byte field is read byte by byte, little-endian, so neither the
 * host's byte order nor the image's alignment matters. */
#include "oem_reader.h"

#include <string.h>

#define BLOCK_LEN 1031u  /* the configuration block */
#define BLOCK_TABLE 202u /* where the block's own table starts */
#define TABLE_LEN OEM_TABLE_SIZE
#define HDR_LEN 16u
#define RECORD_HEAD 4u
#define WALK_LIMIT 4096u /* the tool reads no more of a file */
#define TAIL_LIMIT 3001u /* a device reads no more after the block */
#define TABLES_MAX 128u

/* Header fields, as offsets in a table. */
#define HDR_CRC 0u
#define HDR_VERSION 4u
#define HDR_BASE 8u
#define HDR_LENGTH 12u
#define HDR_FLAGS 14u

#define PIN_AT 16u
#define PIN_LEN 6u
#define PIN_INID 3u

static uint32_t le16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static uint32_t le32(const uint8_t *p)
{
    return le16(p) | le16(p + 2) << 16;
}

static int is_whole(const uint8_t *hdr)
{
    return (hdr[HDR_FLAGS] & 3u) == 0;
}

static int has_next(const uint8_t *hdr)
{
    return (hdr[HDR_FLAGS] >> 2 & 1u) != 0;
}

/* The standard CRC-32 (reflected, polynomial 0xEDB88320), bit by bit: a
 * lookup table would cost more flash than the whole reader. */
static uint32_t crc32_of(const uint8_t *p, uint32_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    while (n-- > 0) {
        unsigned k;
        crc ^= *p++;
        for (k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* ---------------------------------------------------------------- access */

/* A stretch of the image: `limit` bytes the format lets a reader see from
 * `bytes` on, of which the caller passed the first `present`. */
typedef struct {
    const uint8_t *bytes;
    uint32_t limit;
    uint32_t present;
} area_t;

static area_t area_of(const uint8_t *image, size_t size, uint32_t start, uint32_t limit)
{
    area_t a;
    size_t after = size > start ? size - start : 0;
    a.bytes = image + start;
    a.limit = limit;
    a.present = after < limit ? (uint32_t)after : limit;
    return a;
}

/* The one way to image bytes: `len` bytes at `pos` of the area, or NULL
 * and the reason in *err. A span past the limit is out of range even when
 * the caller passed fewer bytes, so a short buffer only ever turns a
 * result into OEM_ERR_TRUNCATED. Nothing wraps: both tests subtract, and
 * the bytes passed never exceed the limit, so a span within them is
 * within it. */
static const uint8_t *area_at(const area_t *a, uint32_t pos, uint32_t len, int *err)
{
    if (pos <= a->present && len <= a->present - pos)
        return a->bytes + pos;
    *err = pos > a->limit || len > a->limit - pos ? OEM_ERR_RANGE : OEM_ERR_TRUNCATED;
    return NULL;
}

/* Applies the diff records `rec[0..len)` to a complete table, writing only
 * the bytes below `keep` (all 642, or the header alone). */
static int apply_records(uint8_t *table, uint32_t keep, const uint8_t *rec, uint32_t len)
{
    while (len > 0) {
        uint32_t at, count;
        if (len < RECORD_HEAD)
            return OEM_ERR_RECORD;
        at = le16(rec);
        count = le16(rec + 2);
        len -= RECORD_HEAD;
        if (count > len || at + count > TABLE_LEN)
            return OEM_ERR_RECORD;
        if (at < keep)
            memcpy(table + at, rec + RECORD_HEAD, at + count < keep ? count : keep - at);
        rec += RECORD_HEAD + count;
        len -= count;
    }
    return OEM_OK;
}

static int copy_table(const area_t *a, uint32_t pos, uint8_t *table)
{
    int err = OEM_OK;
    const uint8_t *src = area_at(a, pos, TABLE_LEN, &err);
    if (src)
        memcpy(table, src, TABLE_LEN);
    return err;
}

/* The block, whole, or NULL. */
static const uint8_t *block_of(const uint8_t *image, size_t size, int *err)
{
    area_t block;
    if (!image) {
        *err = OEM_ERR_ARGUMENT;
        return NULL;
    }
    block = area_of(image, size, 0, BLOCK_LEN);
    return area_at(&block, 0, BLOCK_LEN, err);
}

/* ------------------------------------------------------------ chain walk */

/* One table of the chain as the walk reads it, over the first 4096 bytes
 * of the file. */
typedef struct {
    uint32_t next;             /* file offset of the table after it */
    const uint8_t *hdr;        /* its header as stored */
    const uint8_t *rec;        /* its diff records */
    uint32_t rec_len;
    uint8_t rebuilt[HDR_LEN];  /* its header once rebuilt: records may write there */
} walk_table_t;

static void walk_start(const area_t *a, walk_table_t *t)
{
    int err = OEM_OK;
    t->hdr = area_at(a, BLOCK_TABLE, HDR_LEN, &err); /* inside the checked block */
    t->next = BLOCK_LEN;
    t->rec = NULL;
    t->rec_len = 0;
    if (t->hdr)
        memcpy(t->rebuilt, t->hdr, HDR_LEN);
}

/* Moves on to the table after *t, checking what it takes of the file. */
static int walk_step(const area_t *a, walk_table_t *t)
{
    int err = OEM_OK;
    uint32_t pos = t->next;
    const uint8_t *hdr = area_at(a, pos, HDR_LEN, &err);
    if (!hdr)
        return err;
    t->hdr = hdr;
    t->rec = NULL;
    t->rec_len = 0;
    memcpy(t->rebuilt, hdr, HDR_LEN);
    if (is_whole(hdr)) {
        t->next = pos + TABLE_LEN;
        return area_at(a, pos, TABLE_LEN, &err) ? OEM_OK : err;
    }
    t->rec_len = le16(hdr + HDR_LENGTH);
    if (t->rec_len > TABLE_LEN)
        return OEM_ERR_DIFF_LENGTH;
    t->rec = area_at(a, pos + HDR_LEN, t->rec_len, &err);
    if (!t->rec)
        return err;
    t->next = pos + HDR_LEN + t->rec_len;
    return apply_records(t->rebuilt, HDR_LEN, t->rec, t->rec_len);
}

/* Table `index` of a chain whose tables up to it passed walk_step. */
static void walk_to(const area_t *a, uint32_t index, walk_table_t *t)
{
    uint32_t i;
    walk_start(a, t);
    for (i = 0; i < index; i++)
        (void)walk_step(a, t);
}

/* The walk's base rule: the first of the tables before `before` whose
 * rebuilt hw_version is `version`, or -1. */
static int walk_first_of(const area_t *a, uint32_t before, uint32_t version)
{
    walk_table_t t;
    uint32_t i;
    walk_start(a, &t);
    for (i = 0; i < before; i++) {
        if (i > 0)
            (void)walk_step(a, &t);
        if (le32(t.rebuilt + HDR_VERSION) == version)
            return (int)i;
    }
    return -1;
}

/* Follows have_next from the block's table on; the number of tables read
 * lands in *count. */
static int walk_chain(const area_t *a, uint32_t *count)
{
    walk_table_t t;
    uint32_t n = 1;
    walk_start(a, &t);
    while (has_next(t.rebuilt)) {
        int err = OEM_OK;
        const uint8_t *hdr;
        if (n >= TABLES_MAX)
            return OEM_ERR_TOO_MANY_TABLES;
        hdr = area_at(a, t.next, HDR_LEN, &err);
        if (!hdr)
            return err;
        if (!is_whole(hdr) && walk_first_of(a, n, le32(hdr + HDR_BASE)) < 0)
            return OEM_ERR_NO_BASE;
        err = walk_step(a, &t);
        if (err != OEM_OK)
            return err;
        n++;
    }
    *count = n;
    return OEM_OK;
}

/* Rebuilds table `index` of a checked chain into `table`, which holds
 * table *held already (TABLES_MAX for none): back along the bases to a
 * whole table, or to the one held, then forward through each differential
 * table up to `index`, nearest the root first. A bit per table marks the
 * differential ones. Keeping what is held makes a chain in which each
 * table is based on the one before cost one step per table. */
static int walk_rebuild(const area_t *a, uint32_t index, uint8_t *table, uint32_t *held)
{
    uint8_t marks[TABLES_MAX / 8];
    walk_table_t t;
    uint32_t i = index;
    memset(marks, 0, sizeof marks);
    for (;;) {
        walk_to(a, i, &t);
        if (i == *held || i == 0 || is_whole(t.hdr))
            break;
        marks[i / 8] = (uint8_t)(marks[i / 8] | 1u << (i % 8));
        i = (uint32_t)walk_first_of(a, i, le32(t.hdr + HDR_BASE));
    }
    /* A whole root's 642 bytes end where the next table starts. */
    if (i != *held && copy_table(a, i == 0 ? BLOCK_TABLE : t.next - TABLE_LEN, table) != OEM_OK)
        return OEM_ERR_RANGE;
    while (i < index) {
        (void)walk_step(a, &t);
        i++;
        if (marks[i / 8] >> (i % 8) & 1u) {
            memcpy(table, t.hdr, HDR_LEN);
            (void)apply_records(table, TABLE_LEN, t.rec, t.rec_len);
        }
    }
    *held = index;
    return OEM_OK;
}

int oem_check_table(const uint8_t table[OEM_TABLE_SIZE])
{
    if (!table)
        return OEM_ERR_ARGUMENT;
    if (le32(table + HDR_CRC) != crc32_of(table + 4, TABLE_LEN - 4))
        return OEM_ERR_TABLE_CRC;
    return OEM_OK;
}

int oem_check_image(const uint8_t *image, size_t size)
{
    uint8_t table[TABLE_LEN];
    area_t file;
    uint32_t count = 0, held = TABLES_MAX, i;
    int err = OEM_OK;
    const uint8_t *block = block_of(image, size, &err);
    if (!block)
        return err;
    if (block[0] != (uint8_t)(crc32_of(block + 1, BLOCK_LEN - 1) >> 24))
        return OEM_ERR_BLOCK_CHECK;
    file = area_of(image, size, 0, WALK_LIMIT);
    err = walk_chain(&file, &count);
    for (i = 0; i < count && err == OEM_OK; i++) {
        err = walk_rebuild(&file, i, table, &held);
        if (err == OEM_OK)
            err = oem_check_table(table);
    }
    return err;
}

/* ----------------------------------------------------------- device view */

/* What a device reads after the block: 3001 bytes; positions count from
 * the block's end and tables by index, 1 for the first after the block. */

/* The header at *pos, which then moves past its table. */
static const uint8_t *tail_next(const area_t *tail, uint32_t *pos, int *err)
{
    const uint8_t *hdr = area_at(tail, *pos, HDR_LEN, err);
    if (hdr)
        *pos += HDR_LEN + le16(hdr + HDR_LENGTH);
    return hdr;
}

/* The device's base rule: the nearest table before `before` that lies
 * after the block and has `version`, or 0 for the block's table; its
 * header position lands in *at. */
static uint32_t tail_nearest(const area_t *tail, uint32_t before, uint32_t version, uint32_t *at)
{
    uint32_t pos = 0, found = 0, k;
    int err = OEM_OK;
    for (k = 1; k < before; k++) {
        uint32_t here = pos;
        const uint8_t *hdr = tail_next(tail, &pos, &err);
        if (!hdr)
            break;
        if (le32(hdr + HDR_VERSION) == version) {
            found = k;
            *at = here;
        }
    }
    return found;
}

/* The first table of `version` in file order, the block's (in `table`)
 * first: its index lands in *index, its header position in *at. */
static int tail_find(const area_t *tail, const uint8_t *table, uint32_t version,
                     uint32_t *index, uint32_t *at)
{
    const uint8_t *hdr = table;
    uint32_t pos = 0, n = 0;
    int err = OEM_OK;
    while (le32(hdr + HDR_VERSION) != version) {
        if (!has_next(hdr))
            return OEM_ERR_NO_VERSION;
        *at = pos;
        hdr = tail_next(tail, &pos, &err);
        if (!hdr)
            return err;
        n++;
    }
    *index = n;
    return OEM_OK;
}

/* Rebuilds differential table `index` of a searched tail, its header at
 * `at`, into `table`, which holds the block's table. Each header takes 16
 * of the 3001 bytes, so an index stays below 188 and a bit of `marks`
 * marks each table on the way from the matched one back to its root. */
static int tail_rebuild(const area_t *tail, uint32_t index, uint32_t at, uint8_t *table)
{
    uint8_t marks[256 / 8];
    uint32_t i = index, pos = 0, k;
    int err = OEM_OK;
    memset(marks, 0, sizeof marks);
    for (;;) {
        const uint8_t *hdr = area_at(tail, at, HDR_LEN, &err);
        if (!hdr)
            return err;
        marks[i / 8] = (uint8_t)(marks[i / 8] | 1u << (i % 8));
        i = tail_nearest(tail, i, le32(hdr + HDR_BASE), &at);
        if (i == 0)
            break;
        hdr = area_at(tail, at, HDR_LEN, &err);
        if (!hdr)
            return err;
        if (is_whole(hdr)) {
            err = copy_table(tail, at, table);
            if (err != OEM_OK)
                return err;
            break;
        }
    }
    for (k = 1; k <= index; k++) {
        uint32_t here = pos;
        const uint8_t *hdr = tail_next(tail, &pos, &err), *rec;
        if (!hdr)
            return err;
        if (!(marks[k / 8] >> (k % 8) & 1u))
            continue;
        memcpy(table, hdr, HDR_LEN);
        rec = area_at(tail, here + HDR_LEN, le16(hdr + HDR_LENGTH), &err);
        if (!rec)
            return err;
        err = apply_records(table, TABLE_LEN, rec, le16(hdr + HDR_LENGTH));
        if (err != OEM_OK)
            return err;
    }
    return OEM_OK;
}

int oem_find_table(const uint8_t *image, size_t size, uint32_t hw_version,
                   uint8_t table[OEM_TABLE_SIZE])
{
    area_t tail;
    uint32_t index = 0, at = 0;
    int err = OEM_OK;
    const uint8_t *block = block_of(image, size, &err);
    if (!block)
        return err;
    if (!table)
        return OEM_ERR_ARGUMENT;
    memcpy(table, block + BLOCK_TABLE, TABLE_LEN);
    tail = area_of(image, size, BLOCK_LEN, TAIL_LIMIT);
    err = tail_find(&tail, table, hw_version, &index, &at);
    if (err != OEM_OK || index == 0)
        return err;
    if (is_whole(area_at(&tail, at, HDR_LEN, &err))) /* read by the search */
        return copy_table(&tail, at, table);
    return tail_rebuild(&tail, index, at, table);
}

/* ------------------------------------------------------------- accessors */

int oem_image_identity(const uint8_t *image, size_t size, oem_identity_t *identity)
{
    int err = OEM_OK;
    const uint8_t *block = block_of(image, size, &err);
    if (!block)
        return err;
    if (!identity)
        return OEM_ERR_ARGUMENT;
    identity->module_type = le32(block + 8);
    identity->vendor_id = (uint16_t)le16(block + 44);
    identity->board_id = (uint16_t)(block[198] | (block[199] & 3u) << 8);
    identity->resource_version = (uint8_t)(block[199] >> 2);
    return OEM_OK;
}

uint32_t oem_table_hw_version(const uint8_t table[OEM_TABLE_SIZE])
{
    return le32(table + HDR_VERSION);
}

int oem_table_pin(const uint8_t table[OEM_TABLE_SIZE], unsigned slot, oem_pin_t *pin)
{
    const uint8_t *p;
    if (!table || !pin)
        return OEM_ERR_ARGUMENT;
    if (slot >= OEM_PIN_SLOTS)
        return OEM_ERR_NOT_FOUND;
    p = table + PIN_AT + PIN_LEN * slot;
    if (p[0] == OEM_NONE)
        return OEM_ERR_NOT_FOUND;
    pin->gpio = p[0];
    pin->core = p[1];
    pin->func = p[2];
    pin->inid = p[3];
    pin->outid = p[4];
    pin->purpose = p[5];
    return OEM_OK;
}

/* Where each category's entries start in a table, and how many it has. */
static const struct {
    uint16_t at;
    uint8_t count;
} category_table[OEM_CATEGORIES] = {
    {388, 8},  {404, 12}, {428, 20}, {468, 8},  {484, 4}, {492, 4},
    {500, 16}, {532, 25}, {582, 12}, {606, 6},  {618, 3},
};

int oem_table_instance(const uint8_t table[OEM_TABLE_SIZE], oem_category_t category,
                       unsigned index, oem_instance_t *instance)
{
    const uint8_t *e;
    if (!table || !instance)
        return OEM_ERR_ARGUMENT;
    if ((unsigned)category >= OEM_CATEGORIES || index >= category_table[category].count)
        return OEM_ERR_NOT_FOUND;
    e = table + category_table[category].at + 2u * index;
    instance->core = e[0];
    instance->purpose = e[1];
    return OEM_OK;
}

int oem_table_signal_pin(const uint8_t table[OEM_TABLE_SIZE], oem_matrix_t direction,
                         unsigned number)
{
    unsigned slot, field = PIN_INID + (direction == OEM_MATRIX_OUTPUT);
    if (!table || (direction != OEM_MATRIX_INPUT && direction != OEM_MATRIX_OUTPUT))
        return OEM_ERR_ARGUMENT;
    if (number >= OEM_NONE)
        return OEM_ERR_NOT_FOUND;
    for (slot = 0; slot < OEM_PIN_SLOTS; slot++) {
        const uint8_t *p = table + PIN_AT + PIN_LEN * slot;
        if (p[0] == OEM_NONE)
            break;
        if (p[field] == number)
            return (int)slot;
    }
    return OEM_ERR_NOT_FOUND;
}

static const char *const error_texts[] = {
    "no error",
    "null argument",
    "image cut short",
    "block check byte does not match",
    "more than 128 resource tables",
    "resource table out of range",
    "no base table for a differential table",
    "differential table longer than 642 bytes",
    "diff record out of range",
    "resource table CRC-32 does not match",
    "no resource table of that hardware version",
    "no such pin, instance or signal",
};

const char *oem_strerror(int code)
{
    if (code > 0 || code < OEM_ERR_NOT_FOUND)
        return "unknown error";
    return error_texts[-code];
}
