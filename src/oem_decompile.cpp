// The decompiler. It writes, for each table of the chain, the lines that
// make the compiler produce that table's bytes, following the compiler's
// rules on a copy of the table as it goes; then it compiles the whole text
// in memory and compares the image with the one it read. Only a text that
// gives back every byte is printed.
#include "oem_decompile.h"

#include <stdio.h>
#include <string.h>

#include "oem_common.h"
#include "oem_compile.h"
#include "oem_escape.h"
#include "oem_resource_map.h"

#define TOUCH_DEVICE 6 // pwm 6: a pwm device without a matrix signal

// How a table is written: as the image stores it, or (for --force, where
// its lines do not compile) as a table stored whole.
enum { FORM_NATURAL = 0, FORM_FULL };

/* ------------------------------------------------------------ small text */

static void out_line(out_buf_t *o, const char *text)
{
    out_text(o, text);
    out_char(o, '\n');
}

static void out_hex_line_value(out_buf_t *o, const char *key, uint32_t value)
{
    out_text(o, "    ");
    out_text(o, key);
    out_text(o, " 0x");
    out_hex08(o, value);
    out_char(o, '\n');
}

/* -------------------------------------------------------- general keys */

static bool is_space_class(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The `vid` line holds the code's bytes as they are; where one is no
// printable character, a comment shows them escaped.
static void comment_vendor(out_buf_t *o, uint8_t first, uint8_t second)
{
    if (is_printable_ascii(first) && (second == 0 || is_printable_ascii(second)))
        return;
    const char code[2] = {(char)first, (char)second};
    out_text(o, "    # vendor code ");
    out_plain(o, code, second != 0 ? 2 : 1);
    out_text(o, ", written raw on the next line\n");
}

// `vid` stores its first character in byte 45 and its second in byte 44.
// A character of white space at the end of the value needs a word after
// it, or the end of the line would take it away; some bytes no token can
// carry at all.
static void write_vendor(out_buf_t *o, const iot_oem_cfg_t *cfg)
{
    const uint8_t *block = (const uint8_t *)cfg;
    uint8_t first = block[45], second = block[44];
    bool writable = first != 0 && first != ' ' && first != '\n' && second != ' ' &&
                    second != '\n';
    if (!writable)
        return;
    comment_vendor(o, first, second);
    out_text(o, "    vid ");
    out_char(o, (char)first);
    if (second != 0)
        out_char(o, (char)second);
    if (second != 0 && is_space_class(second))
        out_char(o, 'x'); // a third character, which the key ignores
    else if (second == 0 && is_space_class(first))
        out_text(o, " x"); // a word after the value, which the key ignores
    out_char(o, '\n');
}

// A key whose field is 0 is left out: the block starts cleared.
static void write_general_number(out_buf_t *o, const char *key, uint32_t value)
{
    if (value == 0)
        return;
    out_text(o, "    ");
    out_text(o, key);
    out_char(o, ' ');
    out_dec(o, value);
    out_char(o, '\n');
}

static void write_general(out_buf_t *o, const iot_oem_cfg_t *cfg)
{
    out_line(o, "general");
    write_general_number(o, oem_key_map[KEY_BID].word, cfg->board_id);
    write_general_number(o, oem_key_map[KEY_MID].word, cfg->base_cfg.module_type);
    write_vendor(o, cfg);
    write_general_number(o, oem_key_map[KEY_FVER].word, cfg->board_cfg_ver);
}

/* ------------------------------------------------------ table generator */

// One table's lines, and the table as the compiler will have it after
// them: the generator follows the compiler's rules on `cur`.
typedef struct _table_gen_t {
    out_buf_t *o;
    const iot_board_info_v1_t *target;
    iot_board_info_v1_t cur;
    uint8_t category; // of the last category line, CATEGORY_MAX for none
    uint8_t device;   // the device number the next pin line would use
    uint8_t device_category; // the category of the allotment that set it
    uint8_t resets;   // the table is differential: gpio allotments drop routing
} table_gen_t;

static void gen_category(table_gen_t *g, uint8_t category)
{
    if (g->category == category)
        return;
    out_line(g->o, oem_category_map[category].keyword);
    g->category = category;
}

// The slot the compiler's search gives a GPIO: the first holding it or free.
static iot_pin_cfg_v1_t *slot_of(iot_board_info_v1_t *rc, uint8_t gpio)
{
    for (int i = 0; i < IMAGE_PIN_SLOTS; i++)
        if (rc->pin[i].gpio == gpio || rc->pin[i].gpio == IMAGE_FREE)
            return &rc->pin[i];
    return NULL;
}

static void gen_allot(table_gen_t *g, uint8_t category, uint8_t number, uint8_t core,
                      uint8_t purpose)
{
    gen_category(g, category);
    out_text(g->o, "    ");
    out_dec(g->o, number);
    out_char(g->o, ' ');
    out_dec(g->o, core);
    out_char(g->o, ' ');
    out_dec(g->o, purpose);
    out_char(g->o, '\n');
    g->device = number;
    g->device_category = category;
    if (category == CATEGORY_GPIO) {
        iot_pin_cfg_v1_t *pin = slot_of(&g->cur, number);
        if (!pin)
            return;
        pin->gpio = number;
        pin->core = core;
        pin->purpose = purpose;
        if (g->resets)
            pin->inid = pin->outid = pin->func = IMAGE_FREE;
        return;
    }
    iot_peripheral_cfg_v1_t *e =
        const_cast<iot_peripheral_cfg_v1_t *>(resource_entry(&g->cur, category, number));
    e->core = core;
    e->purpose = purpose;
}

// Rewrites an entry with its final value, so that later pin lines use its
// device number; the category's own entry when it has one.
static bool gen_device(table_gen_t *g, uint8_t own, uint8_t number)
{
    if (g->device == number && g->device_category == own)
        return true;
    uint8_t category = own;
    if (number >= oem_category_map[own].entries) {
        category = CATEGORY_MAX;
        for (uint8_t c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++) {
            if (number < oem_category_map[c].entries) {
                category = c;
                break;
            }
        }
        if (category == CATEGORY_MAX)
            return false;
        gen_category(g, category);
        out_text(g->o, "    # device ");
        out_dec(g->o, number);
        out_text(g->o, " for the pin line below; this line rewrites the entry's final value\n");
    }
    const iot_peripheral_cfg_v1_t *e = resource_entry(g->target, category, number);
    gen_allot(g, category, number, e->core, e->purpose);
    return true;
}

static void comment_signal(out_buf_t *o, uint8_t type, uint8_t number, uint8_t gpio)
{
    const signal_map_t *w = &oem_signal_map[type];
    uint8_t inid = resource_signal_inid(type, number), outid = resource_signal_outid(type, number);
    out_text(o, "    # GPIO ");
    out_dec(o, gpio);
    out_text(o, ": ");
    out_text(o, oem_category_map[w->category].keyword);
    out_char(o, ' ');
    if (!w->prefixed) {
        out_dec(o, number);
        out_char(o, ' ');
    }
    out_text(o, w->word);
    if (w->prefixed)
        out_dec(o, number);
    if (inid != NO_MATRIX_SIGNAL) {
        out_text(o, ", input ");
        out_text(o, gpio_mtx_in_name(inid));
    }
    if (outid != NO_MATRIX_SIGNAL) {
        out_text(o, ", output ");
        out_text(o, gpio_mtx_out_name(outid));
    }
    if (inid == NO_MATRIX_SIGNAL && outid == NO_MATRIX_SIGNAL)
        out_text(o, ", no matrix signal: the pin gets only its function");
    out_char(o, '\n');
}

static bool gen_pin_line(table_gen_t *g, uint8_t type, uint8_t number, uint8_t gpio)
{
    const signal_map_t *w = &oem_signal_map[type];
    if (!w->prefixed && !gen_device(g, w->category, number))
        return false;
    gen_category(g, w->category);
    comment_signal(g->o, type, number, gpio);
    out_text(g->o, "    ");
    out_text(g->o, w->word);
    if (w->prefixed)
        out_dec(g->o, number);
    out_char(g->o, ' ');
    out_dec(g->o, gpio);
    out_char(g->o, '\n');
    iot_pin_cfg_v1_t *pin = slot_of(&g->cur, gpio);
    if (!pin)
        return false;
    uint8_t inid = resource_signal_inid(type, number), outid = resource_signal_outid(type, number);
    pin->gpio = gpio;
    pin->func = 0;
    if (inid != NO_MATRIX_SIGNAL)
        pin->inid = inid;
    if (outid != NO_MATRIX_SIGNAL)
        pin->outid = outid;
    return true;
}

static bool gen_input(table_gen_t *g, uint8_t inid, uint8_t gpio)
{
    uint8_t type, number;
    return resource_signal_of_inid(inid, &type, &number) && gen_pin_line(g, type, number, gpio);
}

static bool gen_output(table_gen_t *g, uint8_t outid, uint8_t gpio)
{
    uint8_t type, number;
    return resource_signal_of_outid(outid, &type, &number) &&
           gen_pin_line(g, type, number, gpio);
}

// The pin lines that give a slot its matrix numbers and function 0. The
// one signal with both directions goes first; a signal named again
// changes nothing, so a pin with nothing new is touched by its own input.
static void gen_routing(table_gen_t *g, const iot_pin_cfg_v1_t *t, iot_pin_cfg_v1_t *cur)
{
    uint8_t type, number;
    bool wrote = false;
    if (t->inid != cur->inid && resource_signal_of_inid(t->inid, &type, &number) &&
        type == SIGNAL_I2C_SDA)
        wrote = gen_pin_line(g, type, number, t->gpio);
    else if (t->outid != cur->outid && resource_signal_of_outid(t->outid, &type, &number) &&
             type == SIGNAL_I2C_SDA)
        wrote = gen_pin_line(g, type, number, t->gpio);
    cur = slot_of(&g->cur, t->gpio);
    if (cur && t->outid != cur->outid && t->outid != IMAGE_FREE)
        wrote = gen_output(g, t->outid, t->gpio) || wrote;
    cur = slot_of(&g->cur, t->gpio);
    if (cur && t->inid != cur->inid && t->inid != IMAGE_FREE)
        wrote = gen_input(g, t->inid, t->gpio) || wrote;
    cur = slot_of(&g->cur, t->gpio);
    if (wrote || !cur || cur->func == 0)
        return;
    if (t->inid != IMAGE_FREE)
        gen_input(g, t->inid, t->gpio);
    else if (t->outid != IMAGE_FREE)
        gen_output(g, t->outid, t->gpio);
    else if (gen_device(g, CATEGORY_PWM, TOUCH_DEVICE))
        gen_pin_line(g, SIGNAL_PWM_A_OUT, TOUCH_DEVICE, t->gpio);
}

// In a differential table only a gpio allotment takes a route away.
static bool routing_needs_reset(const iot_pin_cfg_v1_t *t, const iot_pin_cfg_v1_t *c)
{
    return (c->inid != IMAGE_FREE && t->inid == IMAGE_FREE) || (c->outid != IMAGE_FREE && t->outid == IMAGE_FREE) ||
           (c->func != IMAGE_FREE && t->func == IMAGE_FREE);
}

static void gen_slot(table_gen_t *g, int i)
{
    const iot_pin_cfg_v1_t *t = &g->target->pin[i];
    iot_pin_cfg_v1_t *c = &g->cur.pin[i];
    if (t->gpio == IMAGE_FREE || memcmp(t, c, sizeof *t) == 0)
        return;
    // A slot holds one GPIO for good: another one here cannot be written.
    if (c->gpio != IMAGE_FREE && c->gpio != t->gpio)
        return;
    bool fresh = c->gpio == IMAGE_FREE;
    // A fresh slot that no pin line fills (no function) is opened by its
    // gpio allotment alone, even one of core and purpose 255.
    bool owner_differs = fresh ? (t->core != IMAGE_FREE || t->purpose != IMAGE_FREE || t->func == IMAGE_FREE)
                               : (t->core != c->core || t->purpose != c->purpose);
    bool reset = g->resets && !fresh && routing_needs_reset(t, c);
    if ((owner_differs || reset) && t->gpio <= oem_category_map[CATEGORY_GPIO].highest_device) {
        gen_category(g, CATEGORY_GPIO);
        out_text(g->o, "    # GPIO ");
        out_dec(g->o, t->gpio);
        out_text(g->o, " owned by core ");
        out_dec(g->o, t->core);
        out_text(g->o, ", purpose ");
        out_dec(g->o, t->purpose);
        out_char(g->o, '\n');
        gen_allot(g, CATEGORY_GPIO, t->gpio, t->core, t->purpose);
    }
    // A function selector other than 0 no line writes; the pin lines still
    // give the slot the rest of its bytes.
    if (t->func != IMAGE_FREE)
        gen_routing(g, t, &g->cur.pin[i]);
}

// Allotments of the entries no pin line needed, grouped by category.
static void gen_entries(table_gen_t *g)
{
    for (uint8_t c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++) {
        for (uint8_t n = 0; n < oem_category_map[c].entries; n++) {
            const iot_peripheral_cfg_v1_t *t = resource_entry(g->target, c, n);
            const iot_peripheral_cfg_v1_t *e = resource_entry(&g->cur, c, n);
            if (t->core != e->core || t->purpose != e->purpose)
                gen_allot(g, c, n, t->core, t->purpose);
        }
    }
}

// The body lines of a table that starts from `start`; true when, by the
// compiler's rules, they give the target's body.
static bool gen_body(out_buf_t *o, const iot_board_info_v1_t *target,
                     const iot_board_info_v1_t *start, bool resets)
{
    table_gen_t g;
    g.o = o;
    g.target = target;
    g.cur = *start;
    g.category = CATEGORY_RC_HDR;
    g.device = 0;
    g.device_category = CATEGORY_MAX;
    g.resets = resets;
    for (int i = 0; i < IMAGE_PIN_SLOTS; i++)
        gen_slot(&g, i);
    gen_entries(&g);
    return memcmp((const uint8_t *)&g.cur + IMAGE_HDR_LEN, (const uint8_t *)target + IMAGE_HDR_LEN,
                  IMAGE_BODY_LEN) == 0;
}

/* --------------------------------------------------------------- tables */

static void comment_table(out_buf_t *o, const image_chain_t *chain, uint32_t k, uint8_t form)
{
    const image_table_t *t = &chain->table[k];
    out_text(o, "\n# table ");
    out_dec(o, k);
    out_text(o, ": hardware version 0x");
    out_hex08(o, t->rc.hdr.hw_version);
    if (k == 0) {
        out_text(o, ", in the block\n");
    } else if (t->whole) {
        out_text(o, ", stored whole\n");
    } else {
        out_text(o, ", stored as differences from table ");
        out_dec(o, (uint32_t)t->base);
        out_text(o, form == FORM_FULL ? "; written whole: as stored it would not compile\n"
                                      : "\n");
    }
}

static void write_full_table(out_buf_t *o, const iot_board_info_v1_t *rc)
{
    iot_board_info_v1_t fill;
    memset(&fill, IMAGE_FREE, sizeof fill);
    out_line(o, "rc_hdr");
    out_hex_line_value(o, oem_key_map[KEY_HW_VER].word, rc->hdr.hw_version);
    out_line(o, "    mode 0");
    if (rc->hdr.diff_hw_ver != 0xFFFFFFFFu)
        out_hex_line_value(o, oem_key_map[KEY_D_HW_VER].word, rc->hdr.diff_hw_ver);
    gen_body(o, rc, &fill, false);
}

// A differential table: its base plus edits where they reach its bytes,
// else started from the fill. Mode 1 starts from the fill with mode 0 at
// the d_hw_ver line (no copy); mode 3, the mode of a table without a mode
// line, only when it names no base (d_hw_ver 0xffffffff, the fill's value).
static void write_differential_table(out_buf_t *o, const image_chain_t *chain, uint32_t k)
{
    iot_board_info_v1_t fill;
    memset(&fill, IMAGE_FREE, sizeof fill);
    const iot_board_info_v1_t *rc = &chain->table[k].rc;
    const iot_board_info_v1_t *base = &chain->table[chain->table[k].base].rc;
    bool unnamed_base = rc->hdr.diff_hw_ver == 0xFFFFFFFFu;
    out_buf_t edits = out_memory();
    bool from_base = gen_body(&edits, rc, base, true) ||
                     !(rc->hdr.mode == 1 || (rc->hdr.mode == 3 && unnamed_base));
    out_line(o, "rc_hdr");
    out_hex_line_value(o, oem_key_map[KEY_HW_VER].word, rc->hdr.hw_version);
    if (from_base) {
        if (rc->hdr.mode == 1)
            out_line(o, "    mode 1");
        out_hex_line_value(o, oem_key_map[KEY_D_HW_VER].word, rc->hdr.diff_hw_ver);
        out_bytes(o, edits.data, edits.len);
    } else {
        out_line(o, "    # written from the fill: edits of its base cannot give its bytes");
        if (rc->hdr.mode == 1) {
            out_line(o, "    mode 0");
            out_hex_line_value(o, oem_key_map[KEY_D_HW_VER].word, rc->hdr.diff_hw_ver);
            out_line(o, "    mode 1");
        }
        gen_body(o, rc, &fill, true);
    }
    out_release(&edits);
}

static void write_table(out_buf_t *o, const image_chain_t *chain, uint32_t k, uint8_t form)
{
    comment_table(o, chain, k, form);
    const image_table_t *t = &chain->table[k];
    if (t->whole || form == FORM_FULL)
        write_full_table(o, &t->rc);
    else
        write_differential_table(o, chain, k);
}

/* ------------------------------------------------------ whole text */

static void comment_range(out_buf_t *o, const uint8_t *image, const byte_range_t *r)
{
    out_text(o, "# not reproduced: file offset ");
    out_dec(o, r->start);
    // A file longer than the 4096 bytes an inspection reads ends where it ends.
    if (r->end > IMAGE_BUF_SIZE) {
        out_text(o, " to the end of the file");
    } else {
        out_text(o, " to ");
        out_dec(o, r->end - 1);
    }
    if (r->table >= 0) {
        out_text(o, " (table ");
        out_dec(o, (uint32_t)r->table);
        out_char(o, ')');
    }
    if (r->beyond_file) {
        out_text(o, ", lines give bytes where the file has ended\n");
        return;
    }
    out_text(o, ", the image holds");
    uint32_t shown = 0;
    for (uint32_t at = r->start; at < r->end && at < IMAGE_BUF_SIZE && shown < 16; at++, shown++) {
        out_char(o, ' ');
        if (image[at] < 0x10)
            out_char(o, '0');
        out_hex(o, image[at]);
    }
    if (r->end - r->start > shown)
        out_text(o, " ...");
    out_char(o, '\n');
}

#define HEADER_START "# Board configuration of "
#define HEADER_END ", written by oem_tool --decompile=.\n"

// The first line names the image by the plain-text rule; a name too long
// for one line of the compiler is cut, or the text would not compile.
static void out_header_comment(out_buf_t *o, const char *name)
{
    const size_t room = COMPILE_LINE_MAX - (sizeof HEADER_START - 1) - (sizeof HEADER_END - 1);
    out_text(o, HEADER_START);
    out_commit(o, put_plain_cut(out_reserve(o, room), room, name));
    out_text(o, HEADER_END);
}

void decompile_text(out_buf_t *o, const char *name, const image_chain_t *chain,
                    const uint8_t *form, const uint8_t *image, const byte_range_t *ranges,
                    int count)
{
    out_header_comment(o, name);
    if (count == 0)
        out_line(o, "# oem_tool --input=THIS_FILE --output=IMAGE compiles it into the same image.");
    else
        out_line(o, "# Forced: it compiles into the image but for the ranges no line can write:");
    for (int i = 0; i < count; i++)
        comment_range(o, image, &ranges[i]);
    write_general(o, (const iot_oem_cfg_t *)image);
    for (uint32_t k = 0; k < chain->count; k++)
        write_table(o, chain, k, form[k]);
}

/* ------------------------------------------------------- entry point */

static int32_t table_of_offset(const image_chain_t *chain, uint32_t offset)
{
    for (uint32_t k = 0; k < chain->count; k++) {
        const image_table_t *t = &chain->table[k];
        if (offset >= t->offset && offset < t->offset + t->stored)
            return (int32_t)k;
    }
    return -1;
}

// The block's check byte and each table's CRC-32 follow from the other
// bytes: they differ only where something else does, and that is named.
static bool is_checksum_byte(const image_chain_t *chain, uint32_t offset)
{
    if (offset == 0)
        return true;
    for (uint32_t k = 0; k < chain->count; k++)
        if (offset >= chain->table[k].offset && offset < chain->table[k].offset + 4)
            return true;
    return false;
}

static bool bytes_differ(const image_chain_t *chain, const uint8_t *a, const uint8_t *b,
                         uint32_t at)
{
    return a[at] != b[at] && !is_checksum_byte(chain, at);
}

// Keeps a range while there is room for it; counts it in any case.
static void add_range(byte_range_t *ranges, int max, int *count, const byte_range_t &range)
{
    if (*count < max)
        ranges[*count] = range;
    (*count)++;
}

// The number of runs of bytes in which the compiled image and the file
// differ, the file's part past the compiled image included, each run
// within one table; the first `max` of them in `ranges`.
static int differing_ranges(const image_chain_t *chain, const uint8_t *compiled,
                            uint32_t compiled_len, const uint8_t *image, uint32_t file_size,
                            byte_range_t *ranges, int max)
{
    if (compiled_len == file_size && memcmp(compiled, image, file_size) == 0)
        return 0;
    int count = 0;
    uint32_t common = compiled_len < file_size ? compiled_len : file_size;
    for (uint32_t at = 0; at < common;) {
        if (!bytes_differ(chain, compiled, image, at)) {
            at++;
            continue;
        }
        uint32_t end = at;
        int32_t table = table_of_offset(chain, at);
        while (end < common && bytes_differ(chain, compiled, image, end) &&
               table_of_offset(chain, end) == table)
            end++;
        add_range(ranges, max, &count, {at, end, table, 0});
        at = end;
    }
    if (compiled_len != file_size) {
        uint32_t end = compiled_len > file_size ? compiled_len : file_size;
        add_range(ranges, max, &count,
                  {common, end, table_of_offset(chain, common), (uint8_t)(compiled_len > file_size)});
    }
    return count;
}

static uint32_t header_offset(const image_chain_t *chain, int32_t table)
{
    return table >= 0 ? chain->table[table].offset : 0;
}

static bool refuse(decompile_outcome_t *outcome, int32_t table, uint32_t offset)
{
    outcome->refused = 1;
    outcome->table = table;
    outcome->offset = offset;
    return false;
}

bool decompile_image(out_buf_t *text, const char *name, const inspection_t *in, bool force,
                     decompile_outcome_t *outcome)
{
    const image_chain_t *chain = &in->chain;
    static uint8_t form[IMAGE_TABLES_MAX];
    static uint8_t compiled[COMPILED_IMAGE_MAX];
    static compile_error_t error;
    static byte_range_t ranges[DECOMPILE_RANGES_MAX];
    memset(outcome, 0, sizeof *outcome);
    memset(form, FORM_NATURAL, sizeof form);
    uint32_t compiled_len = 0;
    for (;;) {
        text->len = 0;
        decompile_text(text, name, chain, form, in->image, NULL, 0);
        if (oem_compile_text(text->data, text->len, compiled, &compiled_len, &error))
            break;
        // With --force, a table whose lines do not compile is written whole.
        if (!force || error.table < 0 || form[error.table] == FORM_FULL)
            return refuse(outcome, error.table, header_offset(chain, error.table));
        form[error.table] = FORM_FULL;
    }
    int count = differing_ranges(chain, compiled, compiled_len, in->image, in->file_size,
                                 ranges, DECOMPILE_RANGES_MAX);
    if (count > 0 && !force)
        return refuse(outcome, ranges[0].table, ranges[0].start);
    if (count > 0) {
        int marked = count < DECOMPILE_RANGES_MAX ? count : DECOMPILE_RANGES_MAX;
        text->len = 0;
        decompile_text(text, name, chain, form, in->image, ranges, marked);
        if (!oem_compile_text(text->data, text->len, compiled, &compiled_len, &error))
            return refuse(outcome, error.table, header_offset(chain, error.table));
        outcome->table = ranges[0].table;
        outcome->offset = ranges[0].start;
        outcome->ranges = marked;
        outcome->ranges_left_out = count - marked;
    }
    return true;
}
