// Where each byte came from: while the compiler handles a line, what the
// line asked for is kept, and every byte of the current table that the
// line changed is marked as written by it. Bytes that a differential table
// copies from its base keep the base's lines, marked as inherited. The
// checks of a single line run once it is done; of each line the trace
// keeps a few bytes, and reads its words again from the file when a
// finding needs them. Only runs with checks on pay for this.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "oem_check.h"
#include "oem_common.h"
#include "oem_number.h"
#include "oem_resource_map.h"

compile_trace_t *trace_start(const char *source, size_t source_len)
{
    // Findings name their place by 32-bit file offsets.
    if (source_len >= UINT32_MAX)
        die("the configuration is too large to check: %llu bytes",
            (unsigned long long)source_len);
    compile_trace_t *t = (compile_trace_t *)calloc(1, sizeof *t);
    // The current line's text is always written before it is read.
    char *text = (char *)malloc(COMPILE_LINE_MAX + 1);
    if (!t || !text)
        die("not enough memory");
    t->current.text = text;
    t->source = source;
    t->source_len = source_len;
    const char *nul = (const char *)memchr(source, '\0', source_len);
    t->next_nul = nul ? (size_t)(nul - source) : source_len;
    return t;
}

void trace_release(compile_trace_t *t)
{
    if (!t)
        return;
    for (int i = 0; i < IMAGE_TABLES_MAX; i++)
        free(t->tables[i]);
    free(t->current.text);
    free(t->lines);
    check_findings_release(&t->findings);
    free(t);
}

void trace_table_opened(compile_trace_t *t, int index)
{
    // Each index opens once a compile; a table's room is taken when it
    // opens, so a compile pays for the tables it has (a long-lived process,
    // the language server, gets no fresh memory from the system).
    trace_table_t *table = (trace_table_t *)calloc(1, sizeof *table);
    if (!table)
        die("not enough memory");
    table->rc_hdr_line = t->count; // the rc_hdr line, traced just before
    t->tables[index] = table;
    t->device_line = 0;
    t->device_category = CATEGORY_MAX;
}

// Room for one more line's record, which the caller fills.
static trace_line_t *new_line(compile_trace_t *t)
{
    if (t->count == t->cap) {
        uint32_t cap = t->cap ? t->cap * 2 : 256;
        trace_line_t *lines = (trace_line_t *)realloc(t->lines, cap * sizeof *lines);
        if (!lines)
            die("not enough memory");
        t->lines = lines;
        t->cap = cap;
    }
    return &t->lines[t->count++];
}

static trace_line_t *record_of(compile_trace_t *t, uint32_t index)
{
    return &t->lines[index - 1];
}

/* ----------------------------------------------------- lines of the file */

// Every line of the file that starts before `at` gets the checks of its
// bytes, in order, once: the line that holds `at` is the last of them.
static void scan_lines_to(compile_trace_t *t, size_t at)
{
    while (t->scanned <= at && t->scanned < t->source_len) {
        size_t start = t->scanned;
        const char *feed =
            (const char *)memchr(t->source + start, '\n', t->source_len - start);
        size_t end = feed ? (size_t)(feed - t->source) : t->source_len;
        t->line_number++;
        // Only a line that holds a NUL byte or is near the reader's limit
        // can have a finding: the others need no call.
        if (t->next_nul < end || end - start >= COMPILE_LINE_MAX)
            check_physical_line(t, t->line_number, start, end, feed != NULL);
        t->scanned = feed ? end + 1 : end;
    }
}

// The same up to the line of a piece. When no piece since the last line
// looked at was cut and no NUL byte lies before the piece's line feed, none
// of those lines can have a finding: the count of lines comes from the
// reader, and no line is looked for again.
static void scan_lines_to_piece(compile_trace_t *t, const trace_piece_t *p)
{
    if (t->scanned > p->at)
        return;
    if (p->ends_line && p->cuts == t->cuts_seen && t->next_nul >= p->end) {
        t->line_number = p->line_number;
        t->scanned = p->end;
        return;
    }
    t->cuts_seen = p->cuts;
    scan_lines_to(t, p->at);
}

/* ------------------------------------------------------------ numbers */

// A number as the standard conversion reads it (large values held at the
// nearest it can hold, as it holds them), and whether the token is wholly
// that number: an optional sign, then decimal digits only.
static bool whole_decimal(const char *token, long long *value)
{
    int64_t v = 0;
    bool whole = number_read_strict(token, NUMBER_SIGNED, &v);
    *value = whole ? (long long)v : 0;
    return whole;
}

static bool decimal_fits(const char *token, long long highest)
{
    long long v = 0;
    return whole_decimal(token, &v) && v >= 0 && v <= highest;
}

// A hardware version reads as written: decimal, or 0x and hexadecimal, in
// 32 bits (leading zeros are harmless).
static bool version_fits(const char *token)
{
    int64_t v = 0;
    return number_read_strict(token, NUMBER_HEX, &v) && v <= 0xFFFFFFFF;
}

/* ------------------------------------------------------------- tokens */

// Words are counted in 8 bits: on a line of 256 words or more the count
// starts again, and the first places then hold later words (word 256 in
// place 0, ...), as the checks have always seen such a line.
static void take_wrapped_words(trace_current_t *l, const compile_line_t *line)
{
    const char *p = l->text + line->word_at[0], *end = l->text + line->len;
    for (uint16_t i = 0; i < line->words; i++) {
        if ((uint8_t)i < TRACE_TOKENS)
            l->token_at[(uint8_t)i] = (uint16_t)(p - l->text);
        p += strlen(p) + 1; // the word and the NUL that ends it
        while (p < end && *p == ' ')
            p++;
    }
}

// The line's text and words, as the compiler split it.
static void take_words(trace_current_t *l, const compile_line_t *line)
{
    memcpy(l->text, line->text, line->len + 1u);
    memcpy(l->token_at, line->word_at, sizeof l->token_at);
    l->tokens = (uint8_t)line->words;
    if (line->words > UINT8_MAX)
        take_wrapped_words(l, line);
}

static const char *token(const trace_current_t *l, int k)
{
    return l->text + l->token_at[k];
}

// The compiler splits on spaces only, so other white space before the
// first word is the first token's start.
static bool indented_with_other_space(const char *first)
{
    return *first == '\t' || *first == '\v' || *first == '\f' || *first == '\r';
}

/* ------------------------------------------------- what a line asks for */

static int key_of(const char *key, uint8_t kind)
{
    return resource_key_of_word(key, kind == LINE_GENERAL ? CATEGORY_GENERAL : CATEGORY_RC_HDR);
}

static void note_general(trace_current_t *l)
{
    if (l->key < 0 || l->tokens < 2)
        return;
    const char *value = token(l, 1);
    if (oem_key_map[l->key].form == KEY_CHARACTERS)
        l->cut_token = strlen(value) > 2 ? 2 : 0; // vid keeps two characters
    else if (!decimal_fits(value, oem_key_map[l->key].highest))
        l->cut_token = 2;
}

static void note_rc_hdr(trace_current_t *l)
{
    if (l->key < 0 || l->tokens < 2)
        return;
    const char *value = token(l, 1);
    if (oem_key_map[l->key].form == KEY_FLAG)
        l->cut_token = decimal_fits(value, 1) ? 0 : 2; // any other value reads as 1
    else
        l->cut_token = version_fits(value) ? 0 : 2;
}

// What the compiler's conversion makes of a token, cut to 8 bits.
static uint8_t byte_value(const char *text, bool whole, long long v)
{
    return (uint8_t)(whole ? v : strtoll(text, NULL, 10));
}

static void note_allotment(trace_current_t *l)
{
    long long v = 0;
    for (int i = 0; i < 3 && i < l->tokens; i++) {
        bool whole = whole_decimal(token(l, i), &v);
        if (i == 0)
            l->number = byte_value(token(l, 0), whole, v);
        if (!whole || v < 0 || v > 255)
            l->cut_token |= (uint8_t)(1u << i);
    }
}

// The signal word is the compiler's to read (trace_line_end gets its
// type); here the GPIO and where the device number comes from.
static void note_pin_line(compile_trace_t *t, trace_current_t *l, uint8_t device_last)
{
    long long v = 0;
    l->device = device_last;
    l->device_line = t->device_line;
    l->device_category = t->device_category;
    if (l->tokens >= 2) {
        const char *gpio = token(l, 1);
        bool whole = whole_decimal(gpio, &v);
        l->written_gpio = whole ? v : strtoll(gpio, NULL, 10);
        l->gpio = (uint8_t)l->written_gpio;
        if (!whole || v < 0 || v > 255)
            l->cut_token |= 2;
    }
}

static uint8_t detail_kind(uint8_t category, const char *first)
{
    if (category == CATEGORY_GENERAL)
        return LINE_GENERAL;
    if (category == CATEGORY_RC_HDR)
        return LINE_RC_HDR;
    return *first >= '0' && *first <= '9' ? LINE_ALLOT : LINE_PIN;
}

// A general key's field, as one number.
static uint32_t general_field(const iot_oem_cfg_t *cfg, int key)
{
    switch (key) {
    case KEY_BID: return cfg->board_id;
    case KEY_MID: return cfg->base_cfg.module_type;
    case KEY_VID: return cfg->misc_cfg.vendor_id;
    default: return cfg->board_cfg_ver;
    }
}

void trace_region(compile_trace_t *t, const iot_board_info_v1_t *rc, size_t offset, size_t len)
{
    t->current.region = (uint16_t)offset;
    t->current.region_len = (uint8_t)len;
    memcpy(t->before, (const uint8_t *)rc + offset, len);
}

// The line just handled: what its record keeps, then its own checks.
static void finish_current(compile_trace_t *t)
{
    trace_current_t *l = &t->current;
    if (!l->index)
        return;
    record_of(t, l->index)->cut = l->cut_token != 0;
    check_line(t);
    l->index = 0;
}

static void start_current(compile_trace_t *t, const trace_piece_t *piece, bool detail,
                          uint8_t category, int table)
{
    trace_current_t *l = &t->current;
    trace_line_t *r = new_line(t);
    l->index = t->count;
    l->category = category;
    l->table = (int8_t)table;
    l->sig_type = SIGNAL_MAX;
    l->key = -1;
    l->cut_token = l->number = l->gpio = l->device = 0;
    l->written_gpio = 0;
    l->device_line = 0;
    l->device_category = CATEGORY_MAX;
    memset(l->before, 0, sizeof l->before);
    memset(l->before_line, 0, sizeof l->before_line);
    l->region = 0;
    l->region_len = 0;
    take_words(l, piece->line);
    l->kind = !detail ? (uint8_t)LINE_CATEGORY : detail_kind(category, token(l, 0));
    l->tab_indent = detail && indented_with_other_space(token(l, 0));
    // Made whole and stored at once: its fields share bytes.
    trace_line_t record = {};
    record.line = t->line_number;
    record.at = (uint32_t)piece->at;
    record.table = (int8_t)table;
    record.kind = l->kind & 7;
    record.tab_indent = l->tab_indent;
    *r = record;
}

void trace_line_begin(compile_trace_t *t, const trace_piece_t *piece, bool detail,
                      uint8_t category, int table, const iot_oem_cfg_t *cfg, uint8_t device_last)
{
    finish_current(t);
    scan_lines_to_piece(t, piece);
    start_current(t, piece, detail, category, table);
    trace_current_t *l = &t->current;
    if (!detail)
        return;
    if (l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR) {
        l->key = (int8_t)key_of(token(l, 0), l->kind);
        record_of(t, l->index)->known_key = l->key >= 0;
    }
    if (l->kind == LINE_GENERAL)
        note_general(l);
    else if (l->kind == LINE_RC_HDR)
        note_rc_hdr(l);
    else if (l->kind == LINE_ALLOT)
        note_allotment(l);
    else
        note_pin_line(t, l, device_last);
    if (l->kind == LINE_GENERAL && l->key >= 0) {
        t->key_before = general_field(cfg, l->key);
        if (!t->key_first[l->key])
            t->key_first[l->key] = t->count;
    }
}

void trace_finish(compile_trace_t *t, bool complete)
{
    finish_current(t);
    if (complete)
        scan_lines_to(t, t->source_len);
}

/* ------------------------------------------------------- what it changed */

// Byte `at` of a table has a new last writer, a line of that table; the
// line that wrote it before loses it, unless it is a line of the base.
static void hand_over(compile_trace_t *t, trace_table_t *table, int8_t index, size_t at,
                      uint32_t writer)
{
    uint32_t old = table->writer[at];
    if (old && record_of(t, old)->table == index)
        record_of(t, old)->owned--;
    record_of(t, writer)->owned++;
    table->writer[at] = writer;
}

// The bytes of the header a key of rc_hdr sets.
static void rc_hdr_field(int key, size_t *offset, size_t *len)
{
    switch (key) {
    case KEY_HW_VER:
        *offset = offsetof(iot_oem_rc_hdr_v1_t, hw_version);
        *len = 4;
        break;
    case KEY_D_HW_VER:
        *offset = offsetof(iot_oem_rc_hdr_v1_t, diff_hw_ver);
        *len = 4;
        break;
    default: // mode: the low bits of the 16 bits after length
        *offset = offsetof(iot_oem_rc_hdr_v1_t, length) + 2;
        *len = 1;
        break;
    }
}

// An rc_hdr line that changes its field takes all of it: a value given
// again replaces the whole value, whichever of its bytes differ.
static void mark_changed_field(compile_trace_t *t, trace_table_t *table,
                               const trace_current_t *l, const iot_board_info_v1_t *rc,
                               uint32_t index)
{
    size_t offset = 0, len = 0;
    rc_hdr_field(l->key, &offset, &len);
    const uint8_t *after = (const uint8_t *)rc;
    if (memcmp(t->before + offset, after + offset, len) == 0)
        return;
    for (size_t at = offset; at < offset + len; at++)
        hand_over(t, table, l->table, at, index);
}

static void mark_changed_bytes(compile_trace_t *t, trace_table_t *table, trace_current_t *l,
                               const iot_board_info_v1_t *rc, uint32_t index)
{
    const uint8_t *after = (const uint8_t *)rc + l->region;
    bool keep = l->kind == LINE_ALLOT || l->kind == LINE_PIN;
    for (int i = 0; i < l->region_len; i++) {
        size_t at = l->region + (size_t)i;
        if (keep) {
            l->before[i] = t->before[i];
            l->before_line[i] = table->writer[at];
        }
        if (t->before[i] != after[i])
            hand_over(t, table, l->table, at, index);
    }
}

// The body a d_hw_ver line copied keeps the lines of its base, which stay
// lines of the base's table. No line of this table has written its body
// yet: d_hw_ver stands in its rc_hdr section, before any other.
static void mark_copied_body(compile_trace_t *t, trace_table_t *table, int base)
{
    if (base < 0 || !t->tables[base])
        return;
    size_t body = sizeof(iot_oem_rc_hdr_v1_t);
    memcpy(table->writer + body, t->tables[base]->writer + body,
           (sizeof(iot_board_info_v1_t) - body) * sizeof table->writer[0]);
}

// A pin line's signal, as the compiler read it: a prefixed word's number
// is its device number, and may be cut.
static void note_signal(trace_current_t *l, uint8_t sig_type)
{
    l->sig_type = sig_type;
    if (sig_type == SIGNAL_MAX || !oem_signal_map[sig_type].prefixed)
        return;
    const char *number = token(l, 0) + strlen(oem_signal_map[sig_type].word);
    long long v = 0;
    bool whole = whole_decimal(number, &v);
    l->device = byte_value(number, whole, v);
    if (!whole || v < 0 || v > 255)
        l->cut_token |= 1;
}

void trace_line_end(compile_trace_t *t, const iot_board_info_v1_t *rc, const iot_oem_cfg_t *cfg,
                    int copied_base, uint8_t sig_type)
{
    trace_current_t *l = &t->current;
    uint32_t index = l->index; // the line's index plus one, as the writers hold it
    if (l->kind == LINE_GENERAL) {
        if (l->key >= 0 && general_field(cfg, l->key) != t->key_before)
            t->key_owner[l->key] = index;
        return;
    }
    if (l->table < 0 || !rc || !t->tables[l->table])
        return;
    trace_table_t *table = t->tables[l->table];
    if (l->kind == LINE_PIN)
        note_signal(l, sig_type);
    if (l->kind == LINE_RC_HDR && l->key >= 0)
        mark_changed_field(t, table, l, rc, index);
    else
        mark_changed_bytes(t, table, l, rc, index);
    mark_copied_body(t, table, copied_base);
    if (l->kind == LINE_RC_HDR && l->key == KEY_HW_VER)
        table->hw_ver_line = index;
    if (l->kind == LINE_RC_HDR && l->key == KEY_MODE)
        table->mode_line = index;
    if (l->kind == LINE_ALLOT) {
        t->device_line = index;
        t->device_category = l->category;
    }
    if (l->kind == LINE_PIN && l->sig_type != SIGNAL_MAX &&
        !oem_signal_map[l->sig_type].prefixed && l->device_line)
        record_of(t, l->device_line)->used_as_device = 1;
}
