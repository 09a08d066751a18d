// Completion, definition and the outline of a board. The items and their
// details are documented in docs/lsp.md.
#include "oem_lsp_features.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_image.h"
#include "oem_escape.h"
#include "oem_fmt.h"
#include "oem_lsp_json.h"
#include "oem_lsp_lines.h"
#include "oem_resource_map.h"

// Answers completion, definition, outline and formatting requests by appending JSON to the
// caller's buffer. Each answer is worked out from the document's current text: the offset is
// turned into a line, the line is classified, and its kind and category choose what is written.
// Where versions matter, the tables of the board are collected afresh into a heap block that is
// freed before returning. Definition also falls back on the stored diagnostics. When nothing fits,
// the answer is an empty array, or null for a definition.
#define KIND_MODULE 9 // the protocol's CompletionItemKind and SymbolKind values
#define KIND_PROPERTY 10
#define KIND_VALUE 12
#define KIND_ENUM_MEMBER 20
#define SYMBOL_NAMESPACE 3
#define SYMBOL_STRUCT 23

/* ------------------------------------------------------------ completion */

static void put_item(out_buf_t *o, bool *first, const char *label, int kind, const char *detail)
{
    // `first` is shared by all calls for one array, so the comma goes before each item but the
    // first, whichever function adds it.
    out_text(o, *first ? "{\"label\":" : ",{\"label\":");
    *first = false;
    out_json_string(o, (const uint8_t *)label, strlen(label));
    out_text(o, ",\"kind\":");
    out_dec(o, (uint32_t)kind);
    out_text(o, ",\"detail\":");
    out_json_string(o, (const uint8_t *)detail, strlen(detail));
    out_char(o, '}');
}

static void complete_categories(out_buf_t *o, bool *first)
{
    for (int c = 0; c < CATEGORY_COUNT; c++)
        put_item(o, first, oem_category_map[c].keyword, KIND_MODULE, "category");
}

static void complete_keys(out_buf_t *o, bool *first, uint8_t category)
{
    // Only the keys of the given category are offered, with what each one takes shown as the
    // detail.
    for (int k = 0; k < KEY_COUNT; k++)
        if (oem_key_map[k].category == category)
            put_item(o, first, oem_key_map[k].word, KIND_PROPERTY, oem_key_map[k].takes);
}

// The devices a signal word has a matrix number for: "uart 0 to 7".
static void signal_range(uint8_t type, char *out, size_t size)
{
    int low = -1, high = -1;
    // Either direction is enough for a device to count. The loop rises, so `low` keeps the first
    // match and `high` ends on the last; gaps between them don't show: matches at 0, 1 and 3 read
    // "0 to 3".
    for (int n = 0; n < SIGNAL_DEVICES; n++)
        if (resource_signal_inid(type, (uint8_t)n) != NO_MATRIX_SIGNAL ||
            resource_signal_outid(type, (uint8_t)n) != NO_MATRIX_SIGNAL) {
            if (low < 0)
                low = n;
            high = n;
        }
    snprintf(out, size, "%s %d to %d", oem_category_map[oem_signal_map[type].category].keyword,
             low, high);
}

static void complete_signals(out_buf_t *o, bool *first, uint8_t category)
{
    char detail[64];
    for (uint8_t t = 0; t < SIGNAL_COUNT; t++) {
        if (oem_signal_map[t].category != category)
            continue;
        signal_range(t, detail, sizeof detail);
        put_item(o, first, oem_signal_map[t].word, KIND_ENUM_MEMBER, detail);
    }
}

// The versions of the tables above a d_hw_ver line, as their hw_ver lines
// write them, each once.
static void complete_versions(out_buf_t *o, bool *first, const lsp_doc_t *doc, int32_t table)
{
    // Without memory no item is added, and the caller still closes a valid array.
    board_tables_t *t = (board_tables_t *)malloc(sizeof *t);
    if (!t)
        return;
    board_tables(doc, t);
    // Stops before the line's own table, as only tables above it can be its base. A table of -1 or
    // 0 gives no items.
    for (int32_t i = 0; i < table && (uint32_t)i < t->count; i++) {
        bool seen = false;
        for (int32_t j = 0; j < i; j++)
            seen = seen || t->version[j] == t->version[i];
        if (seen || t->hw_ver_line[i] == NO_LINE)
            continue;
        board_line_t l = board_line_at(doc, t->hw_ver_line[i]);
        char word[64], detail[48];
        board_word(doc, &l, 1, word, sizeof word);
        // Lines are counted from 0 in here and from 1 in the text the user reads, hence the + 1.
        snprintf(detail, sizeof detail, "the table of line %u", (unsigned)t->rc_hdr_line[i] + 1);
        put_item(o, first, word, KIND_VALUE, detail);
    }
    free(t);
}

static bool is_d_hw_ver_line(const lsp_doc_t *doc, const board_line_t *l)
{
    char word[16];
    board_word(doc, l, 0, word, sizeof word);
    return l->kind == LL_KEY && l->category == CATEGORY_RC_HDR &&
           strcmp(word, oem_key_map[KEY_D_HW_VER].word) == 0;
}

// The order of the tests decides: a word starting in column 0 gets categories, a place after the
// first word of a d_hw_ver line gets versions, and a first word elsewhere gets the keys or signals
// of the category above. Any other place gives an empty array.
void lsp_completion(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset)
{
    uint32_t line = doc_line_of(doc, offset);
    board_line_t l = board_line_at(doc, line);
    int w = board_word_at(&l, offset);
    // The category in force above the line, which a category line's own
    // word does not change yet.
    board_line_t above = line > 0 ? board_line_at(doc, line - 1) : l;
    // The first line has nothing above it, so CATEGORY_MAX stands for no category and rules out
    // keys and signals.
    uint8_t category = line > 0 ? above.category : (uint8_t)CATEGORY_MAX;
    bool in_first_word = l.words == 0 || w <= 0;
    // The line must not begin with a space and the offset must not be past its first word: in
    // "uart" offsets 0 to 4 count, on an empty line only 0.
    bool at_column_0 = doc->text[doc->line_start[line]] != ' ' && offset - doc->line_start[line] <=
                       (l.words ? l.word_len[0] : 0);
    bool first = true;
    out_char(o, '[');
    if (at_column_0 && (l.kind == LL_BLANK || l.kind == LL_CATEGORY || l.kind == LL_NOT_CATEGORY))
        complete_categories(o, &first);
    else if (is_d_hw_ver_line(doc, &l) && w != 0 && offset > l.word_at[0] + l.word_len[0])
        complete_versions(o, &first, doc, l.table);
    else if (in_first_word && (category == CATEGORY_GENERAL || category == CATEGORY_RC_HDR))
        complete_keys(o, &first, category);
    else if (in_first_word && category != CATEGORY_MAX)
        complete_signals(o, &first, category);
    out_char(o, ']');
}

/* ------------------------------------------------------------ definition */

static void put_line_location(out_buf_t *o, const lsp_doc_t *doc, uint32_t line)
{
    board_line_t l = board_line_at(doc, line);
    // The location covers the line's first word; a line without words gives an empty range at its
    // start.
    uint32_t first = l.words ? l.word_at[0] : l.start;
    doc_put_location(o, doc, first, l.words ? first + l.word_len[0] : first);
}

// The rc_hdr line of the table a d_hw_ver line reads, NO_LINE for none.
static uint32_t base_table_line(const lsp_doc_t *doc, const board_line_t *l)
{
    char word[64];
    board_word(doc, l, 1, word, sizeof word);
    board_tables_t *t = (board_tables_t *)malloc(sizeof *t);
    if (!t)
        return NO_LINE;
    board_tables(doc, t);
    // Table 0 has no table above it to build on, so the walk is skipped. Otherwise it gets
    // l->table as its count, so for table 2 it is handed the versions of tables 0 and 1. A
    // negative result means no base.
    int base = l->table > 0 ? image_walk_base(t->version, l->table, board_version_value(word)) : -1;
    uint32_t line = base < 0 ? NO_LINE : t->rc_hdr_line[base];
    free(t);
    return line;
}

// The other line of the first diagnostic on the line that has one.
static uint32_t note_line(const lsp_doc_t *doc, uint32_t line)
{
    // A note on the diagnostic's own line was joined to its message and has no note_at, so such a
    // diagnostic is passed over. The stored offsets fit only the text they were computed from.
    for (uint32_t i = 0; i < doc->diags.count; i++) {
        const lsp_diag_t *g = &doc->diags.items[i];
        if (g->note_at != UINT32_MAX && doc_line_of(doc, g->first) == line)
            return doc_line_of(doc, g->note_at);
    }
    return NO_LINE;
}

// A d_hw_ver line leads to its base table and a pin line to its allot_line. If that gives nothing,
// or the line is of another kind, the diagnostics are asked, and "null" is the last resort.
void lsp_definition(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset)
{
    uint32_t line = doc_line_of(doc, offset);
    board_line_t l = board_line_at(doc, line);
    uint32_t target = NO_LINE;
    if (is_d_hw_ver_line(doc, &l))
        target = base_table_line(doc, &l);
    else if (l.kind == LL_PIN)
        target = l.allot_line;
    if (target == NO_LINE)
        target = note_line(doc, line);
    if (target == NO_LINE)
        out_text(o, "null");
    else
        put_line_location(o, doc, target);
}

/* --------------------------------------------------------------- symbols */

// One section: a category line up to the last line before the next one.
// A table spans its rc_hdr section and the sections after it.
typedef struct _board_symbol_t {
    // Both lines are counted from 0 and both belong to the section.
    uint32_t first_line, last_line;
    uint8_t category;
    int32_t table;  // the table it belongs to, -1 for a top-level section
    bool is_table;
} board_symbol_t;

// Leaves the JSON object open, so the caller must close it: put_section does so at once, put_table
// after adding the children. The first line must hold a word, because that word becomes the
// selectionRange.
static void put_symbol_head(out_buf_t *o, const lsp_doc_t *doc, const char *name, int kind,
                            const char *detail, uint32_t first_line, uint32_t last_line)
{
    uint32_t start = doc->line_start[first_line];
    uint32_t end = doc->line_start[last_line] + doc_line_len(doc, last_line);
    out_text(o, "{\"name\":");
    out_json_string(o, (const uint8_t *)name, strlen(name));
    out_text(o, ",\"detail\":");
    out_json_string(o, (const uint8_t *)detail, strlen(detail));
    out_text(o, ",\"kind\":");
    out_dec(o, (uint32_t)kind);
    out_text(o, ",\"range\":");
    doc_put_range(o, doc, start, end);
    out_text(o, ",\"selectionRange\":");
    board_line_t l = board_line_at(doc, first_line);
    doc_put_range(o, doc, l.word_at[0], l.word_at[0] + l.word_len[0]);
}

static void put_section(out_buf_t *o, const lsp_doc_t *doc, const board_symbol_t *s)
{
    put_symbol_head(o, doc, oem_category_map[s->category].keyword, SYMBOL_STRUCT, "category",
                    s->first_line, s->last_line);
    out_char(o, '}');
}

static void table_name(const lsp_doc_t *doc, const board_tables_t *t, int32_t table, char *out,
                       size_t size)
{
    // Stays empty when the table has no hw_ver line, which makes the name "hw_ver (none)".
    char word[64] = "";
    if (t->hw_ver_line[table] != NO_LINE) {
        board_line_t l = board_line_at(doc, t->hw_ver_line[table]);
        board_word(doc, &l, 1, word, sizeof word);
    }
    snprintf(out, size, "hw_ver %s", word[0] ? word : "(none)");
}

static void put_table(out_buf_t *o, const lsp_doc_t *doc, const board_tables_t *t,
                      const board_symbol_t *s, uint32_t count, uint32_t at)
{
    char name[96], detail[32];
    uint32_t last = at;
    // Sections of one table lie next to each other, so the run ends at the first other table
    // number. With tables -1, 0, 0, 1 and `at` 1, `last` becomes 2.
    while (last + 1 < count && s[last + 1].table == s[at].table)
        last++;
    table_name(doc, t, s[at].table, name, sizeof name);
    snprintf(detail, sizeof detail, "table %d", (int)s[at].table);
    put_symbol_head(o, doc, name, SYMBOL_NAMESPACE, detail, s[at].first_line, s[last].last_line);
    out_text(o, ",\"children\":[");
    // Starts at `at` itself, so the rc_hdr section is also the first child of its table.
    for (uint32_t k = at; k <= last; k++) {
        if (k > at)
            out_char(o, ',');
        put_section(o, doc, &s[k]);
    }
    out_text(o, "]}");
}

// The sections of the board in order: those up to the next rc_hdr line
// belong to a table, `general` sections too.
static uint32_t collect_sections(const lsp_doc_t *doc, board_symbol_t *s, uint32_t cap)
{
    board_cursor_t c = board_cursor(doc);
    board_line_t l;
    uint32_t count = 0;
    while (board_next(&c, &l)) {
        if (l.kind == LL_CATEGORY && count < cap) {
            board_symbol_t *n = &s[count++];
            n->first_line = n->last_line = l.line;
            n->category = l.category;
            n->is_table = l.category == CATEGORY_RC_HDR;
            n->table = l.table;
        } else if (l.kind != LL_BLANK && count > 0) {
            s[count - 1].last_line = l.line;
        }
    }
    return count;
}

void lsp_symbols(out_buf_t *o, const lsp_doc_t *doc)
{
    // A line opens at most one section, so one slot per line is enough for collect_sections. A
    // document has at least one line, so the size is never 0.
    uint32_t cap = doc->lines;
    board_symbol_t *s = (board_symbol_t *)malloc(cap * sizeof *s);
    board_tables_t *t = (board_tables_t *)malloc(sizeof *t);
    out_char(o, '[');
    // If either allocation failed the outline is an empty array; free accepts the NULL one below.
    if (s && t) {
        board_tables(doc, t);
        uint32_t count = collect_sections(doc, s, cap);
        bool first = true;
        for (uint32_t k = 0; k < count; k++) {
            if (s[k].table >= 0 && !s[k].is_table)
                continue; // part of a table, written with it
            if (!first)
                out_char(o, ',');
            first = false;
            // The table number is checked before put_table uses it as an index into the arrays of
            // `t`; past the limit the rc_hdr section is written as a plain one.
            if (s[k].is_table && (uint32_t)s[k].table < BOARD_TABLES_MAX)
                put_table(o, doc, t, s, count, k);
            else
                put_section(o, doc, &s[k]);
        }
    }
    out_char(o, ']');
    free(s);
    free(t);
}

/* ------------------------------------------------------------ formatting */

void lsp_formatting(out_buf_t *o, const lsp_doc_t *doc)
{
    out_buf_t laid_out = out_memory();
    oem_fmt_text(doc->text, doc->len, &laid_out);
    out_char(o, '[');
    // The lengths are compared first, so memcmp reads only texts of equal size. A text already
    // laid out gives an empty array, meaning no edits.
    if (laid_out.len != doc->len || memcmp(laid_out.data, doc->text, doc->len) != 0) {
        // One edit of the whole text: the layout may move every line.
        out_text(o, "{\"range\":");
        doc_put_range(o, doc, 0, doc->len);
        out_text(o, ",\"newText\":");
        out_json_string(o, (const uint8_t *)laid_out.data, laid_out.len);
        out_char(o, '}');
    }
    out_char(o, ']');
    out_release(&laid_out);
}
