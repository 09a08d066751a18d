// The JSON report. It follows the inspection's steps in their order (block
// check, chain walk, every table's CRC-32, each device's rebuild) and
// writes what each step found. Where the inspection stopped, the document
// stops collecting: it closes what is open and ends with the error, so
// that it is complete JSON in any case.
#include "oem_json.h"

#include <string.h>

#include "oem_common.h"
#include "oem_escape.h"
#include "oem_image.h"
#include "oem_resource_map.h"

#define MAX_DEPTH 8


// Where the inspection stopped: the error, the chain index of the table it
// concerns (-1 for none) and the file offset it applies to, if known.
typedef struct _json_failure_t {
    image_error_t error;
    int32_t table;
    uint8_t has_offset;
    uint32_t offset;
} json_failure_t;

/* ---------------------------------------------------------------- layout */

// A line break and the indentation of `depth` levels of two spaces.
static void new_line(out_buf_t *o, int depth)
{
    static const char spaces[2 * MAX_DEPTH + 1] = "                ";
    char *p = out_reserve(o, 1 + 2 * MAX_DEPTH);
    *p++ = '\n';
    out_commit(o, put_bytes(p, spaces, (size_t)(2 * depth)));
}

// Members of an object that has one member a line; `key` holds the quoted
// key, the colon and whatever text follows them.
static void first_member(out_buf_t *o, int depth, const char *key)
{
    new_line(o, depth);
    out_text(o, key);
}

static void next_member(out_buf_t *o, int depth, const char *key)
{
    out_char(o, ',');
    first_member(o, depth, key);
}

// Items of an array that has one item a line; an empty array stays "[]".
static void item_start(out_buf_t *o, uint32_t index, int depth)
{
    if (index != 0)
        out_char(o, ',');
    new_line(o, depth);
}

static void array_end(out_buf_t *o, uint32_t count, int depth)
{
    if (count != 0)
        new_line(o, depth);
    out_char(o, ']');
}

// Members of an object or items of an array within one line.
static void separator(out_buf_t *o, uint32_t index)
{
    if (index != 0)
        out_text(o, ", ");
}

static void out_bool(out_buf_t *o, bool value)
{
    out_text(o, value ? "true" : "false");
}

static void out_index_or_null(out_buf_t *o, int32_t index)
{
    if (index < 0)
        out_text(o, "null");
    else
        out_int(o, index);
}

/* --------------------------------------------------------------- strings */

// `"key": "text"` for `n` raw bytes, and `, "key_bytes": [...]` with the
// bytes as numbers when some of them had to stand for characters.
static void put_string(out_buf_t *o, const char *key, const uint8_t *bytes, size_t n)
{
    out_char(o, '"');
    out_text(o, key);
    out_text(o, "\": ");
    if (out_json_string(o, bytes, n))
        return;
    out_text(o, ", \"");
    out_text(o, key);
    out_text(o, "_bytes\": [");
    for (size_t i = 0; i < n; i++) {
        separator(o, (uint32_t)i);
        out_dec(o, bytes[i]);
    }
    out_char(o, ']');
}

/* --------------------------------------------------------------- failure */

static json_failure_t no_failure(void)
{
    json_failure_t f;
    memset(&f, 0, sizeof f);
    f.error.table = -1;
    f.table = -1;
    return f;
}

static bool failed(const json_failure_t *f)
{
    return f->error.code != IMAGE_OK;
}

static void fail(json_failure_t *f, const image_error_t *e, int32_t table, bool has_offset,
                 uint32_t offset)
{
    f->error = *e;
    f->table = table;
    f->has_offset = has_offset;
    f->offset = offset;
}

// A table whose CRC-32 does not match its bytes.
static void fail_table_crc(json_failure_t *f, int32_t table, const iot_board_info_v1_t *rc,
                           uint32_t computed, bool has_offset, uint32_t offset)
{
    image_error_t e = {IMAGE_TABLE_CRC, table, 0, 0, 0, rc->hdr.crc, computed};
    fail(f, &e, table, has_offset, offset);
}

/* -------------------------------------------------------- file and block */

// The document's opening: what it is, and of which file.
static void write_document_head(out_buf_t *o, const char *name, uint32_t size)
{
    out_char(o, '{');
    first_member(o, 1, "\"format\": \"oem_tool-report\"");
    next_member(o, 1, "\"version\": 1");
    next_member(o, 1, "\"file\": {");
    put_string(o, "name", (const uint8_t *)name, strlen(name));
    out_text(o, ", \"size\": ");
    out_dec(o, size);
    out_char(o, '}');
}

static void write_check(out_buf_t *o, uint32_t stored, uint32_t computed)
{
    out_text(o, "{\"stored\": ");
    out_dec(o, stored);
    out_text(o, ", \"computed\": ");
    out_dec(o, computed);
    out_text(o, ", \"ok\": ");
    out_bool(o, stored == computed);
    out_char(o, '}');
}

// The vendor code as a configuration writes it: the first character is
// the number's high byte (block byte 45); a zero byte ends the code.
static void write_vendor(out_buf_t *o, uint16_t vendor_id)
{
    uint8_t code[2];
    size_t length = resource_vendor_code(vendor_id, code);
    out_char(o, '{');
    put_string(o, "code", code, length);
    out_text(o, ", \"number\": ");
    out_dec(o, vendor_id);
    out_char(o, '}');
}

// The block's check byte and, when it passed, the block's identity fields.
static void write_block(out_buf_t *o, const inspection_t *in, json_failure_t *f)
{
    const iot_oem_cfg_t *block = (const iot_oem_cfg_t *)in->image;
    next_member(o, 1, "\"block\": {");
    first_member(o, 2, "\"check_byte\": ");
    write_check(o, block->base_cfg.oem_crc, image_block_check(block));
    if (in->stage == INSPECT_READ) {
        fail(f, &in->error, -1, true, 0);
    } else {
        next_member(o, 2, "\"board_id\": ");
        out_dec(o, block->board_id);
        next_member(o, 2, "\"module_type\": ");
        out_dec(o, block->base_cfg.module_type);
        next_member(o, 2, "\"vendor\": ");
        write_vendor(o, block->misc_cfg.vendor_id);
        next_member(o, 2, "\"resource_version\": ");
        out_dec(o, block->board_cfg_ver);
    }
    new_line(o, 1);
    out_char(o, '}');
}

/* ---------------------------------------------------------------- tables */

static void write_header(out_buf_t *o, const iot_oem_rc_hdr_v1_t *hdr)
{
    char *p = out_reserve(o, 160);
    p = put_dec(PUT_LITERAL(p, "{\"crc\": "), hdr->crc);
    p = put_dec(PUT_LITERAL(p, ", \"hw_version\": "), hdr->hw_version);
    p = put_dec(PUT_LITERAL(p, ", \"diff_hw_ver\": "), hdr->diff_hw_ver);
    p = put_dec(PUT_LITERAL(p, ", \"length\": "), hdr->length);
    p = put_dec(PUT_LITERAL(p, ", \"mode\": "), hdr->mode);
    p = put_dec(PUT_LITERAL(p, ", \"have_next\": "), hdr->have_next);
    p = put_dec(PUT_LITERAL(p, ", \"resv\": "), hdr->resv);
    *p++ = '}';
    out_commit(o, p);
}

// One direction of a pin's routing: null for none, else the matrix number,
// its enumerator's name and the peripheral instance whose signal it is,
// null where the number has none.
static void write_signal(out_buf_t *o, uint8_t id, const char *name, bool owned,
                         uint8_t sig_type, uint8_t number)
{
    if (id == NO_MATRIX_SIGNAL) {
        out_text(o, "null");
        return;
    }
    // Enumerator names and keywords are identifiers: nothing to escape.
    char *p = out_reserve(o, 160);
    p = put_dec(PUT_LITERAL(p, "{\"id\": "), id);
    if (name)
        p = PUT_LITERAL(put_bytes(PUT_LITERAL(p, ", \"name\": \""), name, strlen(name)), "\"");
    else
        p = PUT_LITERAL(p, ", \"name\": null");
    if (owned) {
        const char *keyword = oem_category_map[oem_signal_map[sig_type].category].keyword;
        p = PUT_LITERAL(p, ", \"peripheral\": {\"category\": \"");
        p = put_bytes(p, keyword, strlen(keyword));
        p = put_dec(PUT_LITERAL(p, "\", \"instance\": "), number);
        p = PUT_LITERAL(p, "}}");
    } else {
        p = PUT_LITERAL(p, ", \"peripheral\": null}");
    }
    out_commit(o, p);
}

static void write_pin(out_buf_t *o, uint8_t slot, const iot_pin_cfg_v1_t *pin)
{
    char *p = out_reserve(o, 96);
    p = put_dec(PUT_LITERAL(p, "{\"slot\": "), slot);
    p = put_dec(PUT_LITERAL(p, ", \"gpio\": "), pin->gpio);
    p = put_dec(PUT_LITERAL(p, ", \"core\": "), pin->core);
    p = put_dec(PUT_LITERAL(p, ", \"func\": "), pin->func);
    p = put_dec(PUT_LITERAL(p, ", \"purpose\": "), pin->purpose);
    out_commit(o, p);
    uint8_t sig_type, number;
    bool owned = resource_signal_of_inid(pin->inid, &sig_type, &number);
    out_text(o, ", \"input\": ");
    write_signal(o, pin->inid, gpio_mtx_in_name(pin->inid), owned, sig_type, number);
    owned = resource_signal_of_outid(pin->outid, &sig_type, &number);
    out_text(o, ", \"output\": ");
    write_signal(o, pin->outid, gpio_mtx_out_name(pin->outid), owned, sig_type, number);
    out_char(o, '}');
}

// The used pin slots, one a line; the first free slot does not end them,
// as the text report shows every slot whose GPIO is set.
static void write_pins(out_buf_t *o, const iot_board_info_v1_t *rc, int depth)
{
    uint32_t count = 0;
    for (uint8_t i = 0; i < oem_category_map[CATEGORY_GPIO].entries; i++) {
        if (rc->pin[i].gpio == IMAGE_FREE)
            continue;
        item_start(o, count++, depth + 1);
        write_pin(o, i, &rc->pin[i]);
    }
    array_end(o, count, depth);
}

// The owned entries of one peripheral array, on one line.
static void write_category_entries(out_buf_t *o, const iot_board_info_v1_t *rc, uint8_t category)
{
    out_char(o, '"');
    out_text(o, oem_category_map[category].keyword);
    out_text(o, "\": [");
    uint32_t count = 0;
    for (uint8_t i = 0; i < oem_category_map[category].entries; i++) {
        const iot_peripheral_cfg_v1_t *e = resource_entry(rc, category, i);
        if (e->core == IMAGE_FREE)
            continue;
        separator(o, count++);
        char *p = out_reserve(o, 64);
        p = put_dec(PUT_LITERAL(p, "{\"index\": "), i);
        p = put_dec(PUT_LITERAL(p, ", \"core\": "), e->core);
        p = put_dec(PUT_LITERAL(p, ", \"purpose\": "), e->purpose);
        *p++ = '}';
        out_commit(o, p);
    }
    out_char(o, ']');
}

// Every peripheral array in table order, each under its keyword.
static void write_peripherals(out_buf_t *o, const iot_board_info_v1_t *rc, int depth)
{
    out_char(o, '{');
    for (uint8_t category = CATEGORY_FIRST_ENTRIES; category <= CATEGORY_LAST_ENTRIES;
         category++) {
        item_start(o, category - CATEGORY_FIRST_ENTRIES, depth + 1);
        write_category_entries(o, rc, category);
    }
    new_line(o, depth);
    out_char(o, '}');
}

// The members every table of the document has: its header and its CRC-32
// check, then (when the check passed) its pins and peripherals. `first`:
// no member comes before them.
static void write_header_and_check(out_buf_t *o, const iot_board_info_v1_t *rc, uint32_t crc,
                                   int depth, bool first)
{
    if (!first)
        out_char(o, ',');
    first_member(o, depth, "\"header\": ");
    write_header(o, &rc->hdr);
    next_member(o, depth, "\"crc\": ");
    write_check(o, rc->hdr.crc, crc);
}

static void write_entries(out_buf_t *o, const iot_board_info_v1_t *rc, int depth)
{
    next_member(o, depth, "\"pins\": [");
    write_pins(o, rc, depth);
    next_member(o, depth, "\"peripherals\": ");
    write_peripherals(o, rc, depth);
}

// The diff records a differential table stores after its header. The walk
// has applied all of them, so every head lies within the table's data.
// The length is the stored one: a record may rewrite the rebuilt header.
static void write_records(out_buf_t *o, const uint8_t *image, uint32_t file_size,
                          const image_table_t *t)
{
    out_char(o, '[');
    if (!t->whole) {
        const uint8_t *data = image + t->offset + IMAGE_HDR_LEN;
        uint32_t data_len = t->stored - IMAGE_HDR_LEN;
        // A file cut short reads as zeros behind its end, which the walk
        // applies as empty records; they are no records of the file.
        uint32_t in_file = file_size > t->offset + IMAGE_HDR_LEN
                               ? file_size - t->offset - IMAGE_HDR_LEN
                               : 0;
        if (data_len > in_file)
            data_len = in_file;
        uint32_t count = 0;
        for (uint32_t i = 0; i < data_len; count++) {
            iot_oem_rc_diff_v1_t head;
            memcpy(&head, data + i, sizeof head);
            separator(o, count);
            char *p = out_reserve(o, 48);
            p = put_dec(PUT_LITERAL(p, "{\"offset\": "), head.offset);
            p = put_dec(PUT_LITERAL(p, ", \"length\": "), head.length);
            *p++ = '}';
            out_commit(o, p);
            i += (uint32_t)sizeof head + head.length;
        }
    }
    out_char(o, ']');
}

static void write_walk_table(out_buf_t *o, const inspection_t *in, uint32_t index)
{
    const uint8_t *image = in->image;
    uint32_t file_size = in->file_size;
    const image_chain_t *chain = &in->chain;
    const int depth = 3;
    const image_table_t *t = &chain->table[index];
    out_char(o, '{');
    first_member(o, depth, "\"index\": ");
    out_dec(o, index);
    next_member(o, depth, "\"offset\": ");
    out_dec(o, t->offset);
    next_member(o, depth, t->whole ? "\"stored\": \"whole\"" : "\"stored\": \"differences\"");
    next_member(o, depth, "\"base\": ");
    out_index_or_null(o, t->base);
    write_header_and_check(o, &t->rc, t->crc, depth, false);
    next_member(o, depth, "\"records\": ");
    write_records(o, image, file_size, t);
    if (t->crc == t->rc.hdr.crc)
        write_entries(o, &t->rc, depth);
    new_line(o, depth - 1);
    out_char(o, '}');
}

// The chain walk and the tables in chain order. A walk that fails lists
// no table; a table that fails its CRC-32 is the last one listed.
static void write_tables(out_buf_t *o, const inspection_t *in, json_failure_t *f)
{
    const image_chain_t *chain = &in->chain;
    next_member(o, 1, "\"tables\": [");
    uint32_t listed = 0;
    if (in->stage == INSPECT_BLOCK) {
        fail(f, &chain->error, chain->error.table, true, chain->failed_offset);
    } else if (in->stage > INSPECT_BLOCK) {
        int32_t bad = in->crc_failed;
        listed = bad < 0 ? chain->count : (uint32_t)bad + 1;
        if (bad >= 0)
            fail_table_crc(f, bad, &chain->table[bad].rc, chain->table[bad].crc, true,
                           chain->table[bad].offset);
    }
    for (uint32_t i = 0; i < listed; i++) {
        item_start(o, i, 2);
        write_walk_table(o, in, i);
    }
    array_end(o, listed, 1);
}

/* ---------------------------------------------------------- device views */

// A failed rebuild: only a table out of range names a file offset.
static void fail_view(json_failure_t *f, const image_error_t *e)
{
    fail(f, e, e->table, e->code == IMAGE_OUT_OF_RANGE, e->offset);
}

// The rebuilt table of a device's view, checked as the walk's tables are.
static void write_rebuilt_table(out_buf_t *o, const image_view_t *view, json_failure_t *f)
{
    const int depth = 4;
    next_member(o, depth - 1, "\"table\": {");
    write_header_and_check(o, &view->rc, view->crc, depth, true);
    if (view->crc == view->rc.hdr.crc)
        write_entries(o, &view->rc, depth);
    else
        fail_table_crc(f, view->position - 1, &view->rc, view->crc, false, 0);
    new_line(o, depth - 1);
    out_char(o, '}');
}

static void write_view_chain(out_buf_t *o, const image_view_t *view)
{
    next_member(o, 3, "\"chain\": [");
    for (uint8_t k = 0; k < view->depth; k++) {
        separator(o, k);
        out_dec(o, view->chain[k]);
    }
    out_char(o, ']');
}

// One version rebuilt as a device does, as far as the rebuild got: the
// table it matched, the differential tables it applied, the result.
static void write_view(out_buf_t *o, const image_view_t *view, json_failure_t *f)
{
    out_char(o, '{');
    first_member(o, 3, "\"hw_version\": ");
    out_dec(o, view->version);
    if (view->stage != VIEW_SEARCH) {
        next_member(o, 3, "\"matched\": ");
        out_dec(o, view->position - 1u);
    }
    if (view->stage == VIEW_APPLYING || view->stage == VIEW_DONE)
        write_view_chain(o, view);
    if (view->error.code != IMAGE_OK)
        fail_view(f, &view->error);
    else
        write_rebuilt_table(o, view, f);
    new_line(o, 2);
    out_char(o, '}');
}

// The views the inspection rebuilt, up to one that failed.
static void write_device_views(out_buf_t *o, const inspection_t *in, json_failure_t *f)
{
    next_member(o, 1, "\"device_views\": [");
    uint32_t count = in->stage >= INSPECT_VERIFIED ? in->view_count : 0;
    for (uint32_t i = 0; i < count; i++) {
        item_start(o, i, 2);
        write_view(o, &in->views[i], f);
    }
    array_end(o, count, 1);
}

/* -------------------------------------------------------------- findings */

// The checks' findings of the image, with --check on: each one line.
static void write_findings(out_buf_t *o, const check_findings_t *findings)
{
    next_member(o, 1, "\"findings\": [");
    for (uint32_t i = 0; i < findings->count; i++) {
        const check_finding_t *f = &findings->items[i];
        item_start(o, i, 2);
        out_text(o, "{\"check\": \"");
        out_text(o, oem_checks[f->check].name);
        out_text(o, oem_checks[f->check].severity == SEVERITY_ERROR
                        ? "\", \"severity\": \"error\", \"table\": "
                        : "\", \"severity\": \"warning\", \"table\": ");
        out_index_or_null(o, f->table);
        out_text(o, ", \"hw_version\": ");
        if (f->table >= 0)
            out_dec(o, f->version);
        else
            out_text(o, "null");
        out_text(o, ", \"offset\": ");
        out_dec(o, f->offset);
        out_text(o, ", ");
        char message[CHECK_TEXT_MAX];
        check_finding_message(findings, f, message, sizeof message);
        put_string(o, "message", (const uint8_t *)message, strlen(message));
        out_char(o, '}');
    }
    array_end(o, findings->count, 1);
}

/* --------------------------------------------------------------- outcome */

static void write_error(out_buf_t *o, const json_failure_t *f, const char *message)
{
    next_member(o, 1, "\"error\": {\"kind\": \"");
    out_text(o, image_error_kinds[f->error.code]);
    out_text(o, "\", ");
    put_string(o, "message", (const uint8_t *)message, strlen(message));
    out_text(o, ", \"table\": ");
    out_index_or_null(o, f->table);
    out_text(o, ", \"offset\": ");
    if (f->has_offset)
        out_dec(o, f->offset);
    else
        out_text(o, "null");
    if (f->error.code == IMAGE_RECORD_RANGE) {
        out_text(o, ", \"record\": {\"offset\": ");
        out_dec(o, f->error.offset);
        out_text(o, ", \"length\": ");
        out_dec(o, f->error.length);
        out_char(o, '}');
    }
    out_char(o, '}');
}

void json_report_print(out_buf_t *o, const char *name, const inspection_t *in)
{
    json_failure_t failure = no_failure();
    write_document_head(o, name, in->file_size);
    write_block(o, in, &failure);
    write_tables(o, in, &failure);
    write_device_views(o, in, &failure);
    if (in->checked)
        write_findings(o, &in->findings);
    next_member(o, 1, failed(&failure) ? "\"ok\": false" : "\"ok\": true");
    if (failed(&failure)) {
        char message[256];
        image_error_text(&failure.error, message, sizeof message);
        write_error(o, &failure, message);
    }
    out_text(o, "\n}\n");
}
