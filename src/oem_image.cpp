// The image model: block check, chain walk, table rebuild and a device's
// view of one hardware version, over image bytes only.
#include "oem_image.h"

#include <stdio.h>
#include <string.h>

#include "oem_common.h"

// Models an image as a block holding the first resource table, followed by tables that are stored
// whole or as difference records against an earlier one. The writing half encodes those records,
// fills pin slots and seals headers. The reading half has two separate paths over the same bytes:
// image_walk rebuilds the whole chain, while image_device_view looks for one hardware version and
// rebuilds just that table. The paths pick a base by different rules, so they can disagree about
// the same image. Failures travel as image_error_t values, and computed CRC-32s are stored for the
// caller to compare.
#define IMAGE_ERROR_KIND(id, kind) kind,
// Entries stand in the order of IMAGE_ERRORS, and the JSON report indexes them by error code, so
// the codes must follow that order too.
const char *const image_error_kinds[IMAGE_ERROR_COUNT] = {IMAGE_ERRORS(IMAGE_ERROR_KIND)};
#undef IMAGE_ERROR_KIND

// Callers compare the code with IMAGE_OK, so the zero fill relies on that code being 0. The table
// is -1 because 0 is a real index, the block's own table.
static image_error_t no_error(void)
{
    image_error_t e;
    memset(&e, 0, sizeof e);
    e.table = -1;
    return e;
}

static image_error_t error_at(uint8_t code, int32_t table, uint32_t offset)
{
    image_error_t e = no_error();
    e.code = code;
    e.table = table;
    e.offset = offset;
    return e;
}

void image_error_text(const image_error_t *e, char *text, size_t size)
{
    switch (e->code) {
    case IMAGE_BLOCK_CHECK:
        snprintf(text, size, "oem bin file crc check error, cal:0x%x, file:0x%x",
                 (unsigned)e->computed, (unsigned)e->stored);
        break;
    case IMAGE_TOO_MANY_TABLES: snprintf(text, size, "too many resource tables"); break;
    case IMAGE_OUT_OF_RANGE:
        snprintf(text, size, "resource table out of range, offset:%d", (int)e->offset);
        break;
    case IMAGE_NO_BASE:
        // Here the table field doubles as a count: the index of the table being read equals the
        // number of tables read before it.
        snprintf(text, size, "diff hw version(0x%08x) not match, current rc cnt:%d\n",
                 (unsigned)e->version, (int)e->table);
        break;
    case IMAGE_DIFF_LENGTH:
        snprintf(text, size, "diff data length error, length:%d", (int)e->length);
        break;
    case IMAGE_RECORD_RANGE:
        snprintf(text, size, "diff record out of range, offset:%d, length:%d", (int)e->offset,
                 (int)e->length);
        break;
    case IMAGE_TABLE_CRC:
        snprintf(text, size, "crc error, hdr:0x%08x, cal:0x%08x", (unsigned)e->stored,
                 (unsigned)e->computed);
        break;
    case IMAGE_NO_VERSION:
        snprintf(text, size, "resource does not match but no other resource\n");
        break;
    default: snprintf(text, size, "%s", ""); break;
    }
}

// The check byte is the block's first byte, so the CRC-8 starts at byte 1 and covers the rest of
// the block.
uint8_t image_block_check(const iot_oem_cfg_t *block)
{
    return iot_getcrc8((const uint8_t *)block + 1, IMAGE_BLOCK_LEN - 1);
}

image_error_t image_check_block(const uint8_t *image)
{
    image_error_t e = no_error();
    iot_oem_cfg_t block;
    memcpy(&block, image, sizeof block);
    uint8_t computed = image_block_check(&block);
    if (computed != image[0]) {
        e.code = IMAGE_BLOCK_CHECK;
        e.stored = image[0];
        e.computed = computed;
    }
    return e;
}

// Skips the stored CRC, which must stay the header's first field. The other header fields are
// covered, so changing length or have_next later means sealing again.
uint32_t image_table_crc(const iot_board_info_v1_t *rc)
{
    return iot_getcrc32((const uint8_t *)rc + sizeof rc->hdr.crc,
                        IMAGE_TABLE_LEN - (uint32_t)sizeof rc->hdr.crc);
}

/* ---------------------------------------------------------------- encode */

// The first offset from `at` on where the two tables differ, `end` if none;
// eight bytes at a time where they agree.
static uint32_t next_difference(const uint8_t *a, const uint8_t *b, uint32_t at, uint32_t end)
{
    // Stops while fewer than eight bytes remain, so no read passes the end. The byte loop below
    // finishes that remainder and also finds the exact byte inside a word that differs.
    for (; at + 8 <= end; at += 8) {
        uint64_t x, y;
        memcpy(&x, a + at, 8);
        memcpy(&y, b + at, 8);
        if (x != y)
            break;
    }
    while (at < end && a[at] == b[at])
        at++;
    return at;
}

// Writes a record, head then new bytes, for each run of differences in the body, and returns the
// bytes written, 0 for equal bodies. The header is left out because it is stored separately.
// Separate records have at least four equal bytes between them, as many as a head takes, so `out`
// needs at most the body length plus 4.
uint32_t image_encode_diff(const iot_board_info_v1_t *rc, const iot_board_info_v1_t *base,
                           uint8_t *out)
{
    const uint8_t *cur = (const uint8_t *)rc, *old = (const uint8_t *)base;
    uint32_t written = 0;
    uint32_t first = next_difference(cur, old, IMAGE_HDR_LEN, IMAGE_TABLE_LEN);
    while (first < IMAGE_TABLE_LEN) {
        uint32_t last = first;
        for (;;) {
            uint32_t next = next_difference(cur, old, last + 1, IMAGE_TABLE_LEN);
            // Up to three equal bytes are absorbed into a run, as a new head would cost four. With
            // last = 10, next = 14 extends the run, while next = 15 ends it.
            if (next >= IMAGE_TABLE_LEN || next - last > 4)
                break;
            last = next;
        }
        iot_oem_rc_diff_v1_t head;
        head.offset = (uint16_t)first;
        head.length = (uint16_t)(last + 1 - first);
        memcpy(out + written, &head, sizeof head);
        memcpy(out + written + sizeof head, cur + first, head.length);
        written += (uint32_t)sizeof head + head.length;
        first = next_difference(cur, old, last + 1, IMAGE_TABLE_LEN);
    }
    return written;
}

// Takes the first slot that holds this GPIO or is free, so used slots must be packed from the
// start: a gap before the GPIO's slot would be returned instead. NULL means that every slot
// belongs to another GPIO.
iot_pin_cfg_v1_t *image_pin_slot(iot_board_info_v1_t *rc, uint8_t gpio)
{
    for (int i = 0; i < IMAGE_PIN_SLOTS; i++)
        if (rc->pin[i].gpio == gpio || rc->pin[i].gpio == IMAGE_FREE)
            return &rc->pin[i];
    return NULL;
}

// In a differential table the routing is also set to free, so that signals the slot held before do
// not carry over. In a whole table those three fields keep their values.
void image_allot_pin(iot_pin_cfg_v1_t *pin, uint8_t gpio, uint8_t core, uint8_t purpose,
                     bool differential)
{
    pin->gpio = gpio;
    pin->core = core;
    pin->purpose = purpose;
    if (differential)
        pin->inid = pin->outid = pin->func = IMAGE_FREE;
}

// IMAGE_FREE for a direction leaves that direction as it was, so input and output can be routed by
// separate calls.
void image_route_pin(iot_pin_cfg_v1_t *pin, uint8_t gpio, uint8_t inid, uint8_t outid)
{
    pin->gpio = gpio;
    pin->func = 0;
    if (inid != IMAGE_FREE)
        pin->inid = inid;
    if (outid != IMAGE_FREE)
        pin->outid = outid;
}

// The CRC comes last because it covers the two fields set here as well as the body, which must be
// final by now.
void image_seal_table(iot_board_info_v1_t *rc, uint16_t length, bool have_next)
{
    rc->hdr.length = length;
    rc->hdr.have_next = have_next;
    rc->hdr.crc = image_table_crc(rc);
}

// The earliest match wins and the block's table at index 0 counts. For versions {5, 7, 5}, before
// = 3 and version 5 this gives 0, where image_device_base gives 2. No match gives -1, which the
// walk reports as an error.
int image_walk_base(const uint32_t *versions, int before, uint32_t version)
{
    for (int i = 0; i < before; i++)
        if (versions[i] == version)
            return i;
    return -1;
}

// Searches backwards and stops before index 0, so 0 means either that the block's table is the
// base or that nothing matched; the two cases are not told apart.
int image_device_base(const uint32_t *versions, int before, uint32_t version)
{
    for (int i = before - 1; i >= 1; i--)
        if (versions[i] == version)
            return i;
    return 0;
}

/* ---------------------------------------------------------------- access */

// The one test every read of image bytes passes: `len` bytes at `pos` of an
// area of `area_len` bytes. Computed in 32 bits, so nothing wraps.
static bool in_range(uint32_t area_len, uint32_t pos, uint32_t len)
{
    // The first test keeps the subtraction from going below zero. In an area of 3001 bytes, pos
    // 3000 with len 2 fails because just one byte is left.
    return pos <= area_len && len <= area_len - pos;
}

// Does no range check of its own, so the position must have passed one. The copy avoids reading a
// header through a misaligned pointer.
static iot_oem_rc_hdr_v1_t header_at(const uint8_t *area, uint32_t pos)
{
    iot_oem_rc_hdr_v1_t hdr;
    memcpy(&hdr, area + pos, IMAGE_HDR_LEN);
    return hdr;
}

// Applies the diff records in `data` to the complete table `rc`. A head
// cut short by the end of the data reads its missing bytes as zero.
static image_error_t apply_records(iot_board_info_v1_t *rc, const uint8_t *data,
                                   uint32_t data_len, int32_t table)
{
    uint32_t i = 0;
    while (i < data_len) {
        uint8_t head_bytes[4] = {0, 0, 0, 0};
        uint32_t left = data_len - i;
        memcpy(head_bytes, data + i, left < 4 ? left : 4);
        iot_oem_rc_diff_v1_t head;
        memcpy(&head, head_bytes, sizeof head);
        // The order matters: left < 4 is ruled out before left - 4 is computed. Offsets count from
        // the table's start, so a record may also overwrite header fields. Records applied before
        // a failing one stay in the table.
        if (left < 4 || head.length > left - 4 ||
            (uint32_t)head.offset + head.length > IMAGE_TABLE_LEN) {
            image_error_t e = error_at(IMAGE_RECORD_RANGE, table, head.offset);
            e.length = head.length;
            return e;
        }
        memcpy((uint8_t *)rc + head.offset, data + i + 4, head.length);
        // An empty record still advances by its head, so the loop always ends.
        i += 4 + (uint32_t)head.length;
    }
    return no_error();
}

static void copy_body(iot_board_info_v1_t *rc, const iot_board_info_v1_t *base)
{
    memcpy((uint8_t *)rc + IMAGE_HDR_LEN, (const uint8_t *)base + IMAGE_HDR_LEN, IMAGE_BODY_LEN);
}

/* ------------------------------------------------------------ chain walk */

static void walk_versions(const image_chain_t *chain, uint32_t *versions)
{
    for (uint32_t i = 0; i < chain->count; i++)
        versions[i] = chain->table[i].rc.hdr.hw_version;
}

// A table stored as differences: its header, its base's body, its records.
static image_error_t read_differential(const uint8_t *image, image_chain_t *chain,
                                       image_table_t *t, const iot_oem_rc_hdr_v1_t *hdr)
{
    int32_t index = (int32_t)chain->count;
    uint32_t versions[IMAGE_TABLES_MAX];
    walk_versions(chain, versions);
    t->rc.hdr = *hdr;
    // The new table is not counted yet, so the search sees just the tables before it and a table
    // cannot be its own base.
    t->base = image_walk_base(versions, index, hdr->diff_hw_ver);
    if (t->base < 0) {
        image_error_t e = error_at(IMAGE_NO_BASE, index, t->offset);
        e.version = hdr->diff_hw_ver;
        return e;
    }
    copy_body(&t->rc, &chain->table[t->base].rc);
    if (hdr->length > IMAGE_TABLE_LEN) {
        image_error_t e = error_at(IMAGE_DIFF_LENGTH, index, t->offset);
        e.length = hdr->length;
        return e;
    }
    uint32_t data_pos = t->offset + IMAGE_HDR_LEN;
    if (!in_range(IMAGE_BUF_SIZE, data_pos, hdr->length))
        return error_at(IMAGE_OUT_OF_RANGE, index, t->offset);
    // Taken from the header as stored, before the records run, since a record may rewrite the
    // length in the rebuilt header.
    t->stored = IMAGE_HDR_LEN + hdr->length;
    return apply_records(&t->rc, image + data_pos, hdr->length, index);
}

// Reads the table at `pos` into the next entry of the chain.
static image_error_t read_next_table(const uint8_t *image, image_chain_t *chain, uint32_t pos)
{
    // Set before any check so that a failure at any point has its position. Whether the table is
    // whole becomes known only once its header has been read.
    chain->failed_offset = pos;
    chain->failed_kind_known = 0;
    if (chain->count >= IMAGE_TABLES_MAX)
        return error_at(IMAGE_TOO_MANY_TABLES, (int32_t)chain->count, pos);
    int32_t index = (int32_t)chain->count;
    if (!in_range(IMAGE_BUF_SIZE, pos, IMAGE_HDR_LEN))
        return error_at(IMAGE_OUT_OF_RANGE, index, pos);
    iot_oem_rc_hdr_v1_t hdr = header_at(image, pos);
    image_table_t *t = &chain->table[index];
    t->offset = pos;
    t->whole = hdr.mode == 0;
    chain->failed_kind_known = 1;
    chain->failed_whole = t->whole;
    // A whole table takes IMAGE_TABLE_LEN bytes here whatever its length field says. find_version
    // steps by that field instead, so it must equal the body length for both paths to find the
    // same next table.
    if (t->whole) {
        if (!in_range(IMAGE_BUF_SIZE, pos, IMAGE_TABLE_LEN))
            return error_at(IMAGE_OUT_OF_RANGE, index, pos);
        memcpy(&t->rc, image + pos, IMAGE_TABLE_LEN);
        t->stored = IMAGE_TABLE_LEN;
        t->base = -1;
        return no_error();
    }
    return read_differential(image, chain, t, &hdr);
}

// Expects IMAGE_BUF_SIZE readable bytes. The block's table is taken as whole without looking at
// its mode. On failure the chain keeps the tables read so far, with count and end still describing
// them.
void image_walk(const uint8_t *image, image_chain_t *chain)
{
    image_table_t *first = &chain->table[0];
    memcpy(&first->rc, image + IMAGE_BLOCK_TABLE, IMAGE_TABLE_LEN);
    first->offset = IMAGE_BLOCK_TABLE;
    first->stored = IMAGE_TABLE_LEN;
    first->base = -1;
    first->whole = 1;
    first->crc = image_table_crc(&first->rc);
    chain->count = 1;
    chain->end = IMAGE_BLOCK_LEN;
    chain->error = no_error();
    // Uses the rebuilt header, so a record that changes have_next decides whether the walk goes
    // on. The table limit in read_next_table bounds the loop.
    while (chain->table[chain->count - 1].rc.hdr.have_next) {
        image_error_t e = read_next_table(image, chain, chain->end);
        if (e.code != IMAGE_OK) {
            chain->error = e;
            return;
        }
        image_table_t *t = &chain->table[chain->count];
        t->crc = image_table_crc(&t->rc);
        chain->end = t->offset + t->stored;
        chain->count++;
    }
}

int image_first_crc_error(const image_chain_t *chain)
{
    for (uint32_t i = 0; i < chain->count; i++)
        if (chain->table[i].crc != chain->table[i].rc.hdr.crc)
            return (int)i;
    return -1;
}

/* ----------------------------------------------------------- device view */

// What a device reads after the block: 3001 bytes, positions relative to
// the block's end, every table found by its header position.
typedef struct _device_tail_t {
    const uint8_t *bytes;
    uint32_t pos[256]; // header position by table index; index 0 is the block's
    uint32_t versions[256];
} device_tail_t;

// The error names the file offset of the table's header, not of the bytes that did not fit.
static image_error_t tail_range(uint32_t pos, uint32_t len, uint32_t table_pos, int32_t index)
{
    if (in_range(IMAGE_TAIL_MAX, pos, len))
        return no_error();
    return error_at(IMAGE_OUT_OF_RANGE, index, IMAGE_BLOCK_LEN + table_pos);
}

// The first table of the version in file order, the block's first; its
// position counted from 1 lands in view->position.
static image_error_t find_version(device_tail_t *tail, image_view_t *view,
                                  iot_oem_rc_hdr_v1_t *matched)
{
    uint32_t offset = 0;
    uint8_t position = 1;
    // view->rc must already hold the block's table, as the search starts from its header.
    iot_oem_rc_hdr_v1_t examined = view->rc.hdr;
    tail->versions[0] = examined.hw_version;
    while (examined.hw_version != view->version) {
        if (!examined.have_next) {
            image_error_t e = error_at(IMAGE_NO_VERSION, -1, 0);
            e.version = view->version;
            return e;
        }
        position++;
        image_error_t e = tail_range(offset, IMAGE_HDR_LEN, offset, position - 1);
        if (e.code != IMAGE_OK)
            return e;
        examined = header_at(tail->bytes, offset);
        tail->pos[position - 1] = offset;
        tail->versions[position - 1] = examined.hw_version;
        // The length is not checked here; the next round's range test catches a step beyond the
        // tail.
        offset += IMAGE_HDR_LEN + (uint32_t)examined.length;
    }
    view->position = position;
    *matched = examined;
    return no_error();
}

static image_error_t copy_tail_table(const device_tail_t *tail, int index,
                                     iot_board_info_v1_t *rc)
{
    uint32_t pos = tail->pos[index];
    image_error_t e = tail_range(pos, IMAGE_TABLE_LEN, pos, index);
    if (e.code == IMAGE_OK)
        memcpy(rc, tail->bytes + pos, IMAGE_TABLE_LEN);
    return e;
}

// Follows the bases back from the matched table, nearest first, and leaves
// the root's bytes in view->rc (it holds the block's table already, the
// root when no base lies after the block).
static image_error_t find_bases(const device_tail_t *tail, image_view_t *view)
{
    // Starts at 1 or more, since rebuild_view handles the block's table itself. Each base has a
    // lower index than its table, so the loop ends. If table 3 builds on 2 and 2 on the block's,
    // chain becomes {3, 2}.
    int i = view->position - 1;
    for (;;) {
        view->chain[view->depth++] = (uint8_t)i;
        uint32_t base_version = header_at(tail->bytes, tail->pos[i]).diff_hw_ver;
        int j = image_device_base(tail->versions, i, base_version);
        if (j < 1)
            return no_error();
        if (header_at(tail->bytes, tail->pos[j]).mode == 0)
            return copy_tail_table(tail, j, &view->rc);
        i = j;
    }
}

// A device has no scratch table for the records, so any length goes as
// long as every record lies in the 3001 bytes and inside the table.
static image_error_t apply_tail_table(const device_tail_t *tail, int index,
                                      iot_board_info_v1_t *rc)
{
    uint32_t pos = tail->pos[index];
    // Replaces the header and keeps the body built so far, so after the last step the header, with
    // its CRC, is the matched table's.
    rc->hdr = header_at(tail->bytes, pos);
    image_error_t e = tail_range(pos + IMAGE_HDR_LEN, rc->hdr.length, pos, index);
    if (e.code != IMAGE_OK)
        return e;
    return apply_records(rc, tail->bytes + pos + IMAGE_HDR_LEN, rc->hdr.length, index);
}

static image_error_t rebuild_view(const device_tail_t *tail, image_view_t *view,
                                  const iot_oem_rc_hdr_v1_t *matched)
{
    if (view->position == 1)
        return no_error();
    if (matched->mode == 0)
        return copy_tail_table(tail, view->position - 1, &view->rc);
    view->whole = 0;
    image_error_t e = find_bases(tail, view);
    if (e.code != IMAGE_OK)
        return e;
    // Set once the bases are known, as the JSON report lists the chain from this stage on.
    view->stage = VIEW_APPLYING;
    // The chain is stored nearest first, so it runs backwards: {3, 2} applies 2 to the root, then
    // 3 on top.
    for (int k = view->depth - 1; k >= 0; k--) {
        e = apply_tail_table(tail, view->chain[k], &view->rc);
        if (e.code != IMAGE_OK)
            return e;
    }
    return no_error();
}

// The stage tells how far the rebuild got. The CRC is set only at VIEW_DONE and is not compared
// here; position stays 0 if no table matched.
void image_device_view(const uint8_t *image, uint32_t version, image_view_t *view)
{
    device_tail_t tail;
    tail.bytes = image + IMAGE_BLOCK_LEN;
    view->version = version;
    view->stage = VIEW_SEARCH;
    view->position = 0;
    view->whole = 1;
    view->depth = 0;
    memcpy(&view->rc, image + IMAGE_BLOCK_TABLE, IMAGE_TABLE_LEN);
    iot_oem_rc_hdr_v1_t matched;
    view->error = find_version(&tail, view, &matched);
    if (view->error.code != IMAGE_OK)
        return;
    view->stage = VIEW_MATCHED;
    view->error = rebuild_view(&tail, view, &matched);
    if (view->error.code != IMAGE_OK)
        return;
    view->stage = VIEW_DONE;
    view->crc = image_table_crc(&view->rc);
}
