// The server's reading of a board's lines. It follows the compiler's line
// rules (see docs/board-config.md) without compiling: enough to tell which
// word the cursor is on and what it means.
#include "oem_lsp_lines.h"

#include <stdio.h>
#include <string.h>

#include "oem_common.h"
#include "oem_resource_map.h"

board_cursor_t board_cursor(const lsp_doc_t *doc)
{
    // Before the first category line there is no category, table or allotment; CATEGORY_MAX, -1
    // and NO_LINE stand for that.
    board_cursor_t c = {doc, 0, CATEGORY_MAX, -1, NO_LINE, 0};
    return c;
}

// Only spaces separate words, so a tab stays part of one. Positions count from the start of the
// document, not of the line, and words beyond LINE_WORDS are dropped.
static void split_words(const char *text, uint32_t len, uint32_t start, board_line_t *l)
{
    uint32_t at = 0;
    l->words = 0;
    while (l->words < LINE_WORDS) {
        while (at < len && text[at] == ' ')
            at++;
        if (at == len)
            break;
        uint32_t first = at;
        while (at < len && text[at] != ' ')
            at++;
        l->word_at[l->words] = start + first;
        l->word_len[l->words++] = at - first;
    }
}

static bool blank_or_comment(const char *text, uint32_t len)
{
    uint32_t at = 0;
    while (at < len && is_whitespace_char(text[at]))
        at++;
    return at == len || text[at] == '#';
}

static int category_of_word(const char *word, uint32_t len)
{
    // The word is not terminated, so its length is compared first; a mere beginning of a keyword
    // doesn't match.
    for (int c = 0; c < CATEGORY_COUNT; c++)
        if (strlen(oem_category_map[c].keyword) == len &&
            memcmp(oem_category_map[c].keyword, word, len) == 0)
            return c;
    return -1;
}

static void read_category_line(board_cursor_t *c, board_line_t *l, const char *word)
{
    int category = category_of_word(word, l->word_len[0]);
    // An unknown category leaves the cursor as it was, so the indented lines below still count to
    // the category before it.
    if (category < 0) {
        l->kind = LL_NOT_CATEGORY;
        return;
    }
    l->kind = LL_CATEGORY;
    c->category = (uint8_t)category;
    // A new table starts without an allotment, so pins can't take a device from the table above.
    if (category == CATEGORY_RC_HDR) {
        c->table++;
        c->allot_line = NO_LINE;
        c->device = 0;
    }
}

static void read_detail_line(board_cursor_t *c, board_line_t *l, const char *word)
{
    // The category decides before the word does: a line under general or rc_hdr is a key even if
    // it begins with a digit.
    if (c->category == CATEGORY_MAX)
        l->kind = LL_ORPHAN;
    else if (c->category == CATEGORY_GENERAL || c->category == CATEGORY_RC_HDR)
        l->kind = LL_KEY;
    else if (word[0] >= '0' && word[0] <= '9')
        l->kind = LL_ALLOT;
    else
        l->kind = LL_PIN;
    if (l->kind == LL_ALLOT) {
        char number[16];
        // The number is copied because the word has no terminator of its own in the document.
        snprintf(number, sizeof number, "%.*s", (int)l->word_len[0], word);
        c->allot_line = l->line;
        c->device = board_byte_value(number);
    }
}

bool board_next(board_cursor_t *c, board_line_t *l)
{
    const lsp_doc_t *doc = c->doc;
    // A final newline starts one more, empty line at the very end of the text, which isn't read as
    // a line.
    if (c->next >= doc->lines || (c->next + 1 == doc->lines && doc->line_start[c->next] == doc->len))
        return false;
    memset(l, 0, sizeof *l);
    l->line = c->next++;
    l->start = doc->line_start[l->line];
    uint32_t len = doc_line_len(doc, l->line);
    const char *text = doc->text + l->start;
    l->kind = LL_BLANK;
    if (!blank_or_comment(text, len)) {
        split_words(text, len, l->start, l);
        const char *word = doc->text + l->word_at[0];
        // A pin line takes the device of the allotment before it.
        l->allot_line = c->allot_line;
        // Copied before the line is read, so an allotment line carries the allotment before it,
        // and its own applies from the next line on.
        l->device = c->device;
        // Text in the first column makes a category line; an indented line belongs to the current
        // category.
        if (text[0] != ' ' && !is_whitespace_char(text[0]))
            read_category_line(c, l, word);
        else
            read_detail_line(c, l, word);
    }
    // Copied after the line is read, so a category line already carries its own category and
    // table.
    l->category = c->category;
    l->table = c->table;
    return true;
}

board_line_t board_line_at(const lsp_doc_t *doc, uint32_t line)
{
    board_cursor_t c = board_cursor(doc);
    board_line_t l;
    memset(&l, 0, sizeof l);
    // Stops at the wanted line. If that lies past the end, the last line read is returned, or a
    // zeroed one for an empty text.
    while (board_next(&c, &l) && l.line < line) {
    }
    return l;
}

int board_word_at(const board_line_t *l, uint32_t offset)
{
    for (int w = 0; w < l->words; w++)
        if (offset >= l->word_at[w] && offset <= l->word_at[w] + l->word_len[w])
            return w;
    return -1;
}

// The copy is terminated and cut to size - 1 characters, so size must not be zero.
void board_word(const lsp_doc_t *doc, const board_line_t *l, int word, char *out, size_t size)
{
    if (word < 0 || word >= l->words) {
        out[0] = '\0';
        return;
    }
    snprintf(out, size, "%.*s", (int)l->word_len[word], doc->text + l->word_at[word]);
}

uint32_t board_version_value(const char *word)
{
    return (uint32_t)oem_atoi(word);
}

uint8_t board_byte_value(const char *word)
{
    // The cast keeps only the low eight bits of the value read.
    return (uint8_t)oem_decimal_value(word);
}

void board_tables(const lsp_doc_t *doc, board_tables_t *t)
{
    board_cursor_t c = board_cursor(doc);
    board_line_t l;
    t->count = 0;
    char word[64];
    while (board_next(&c, &l)) {
        if (l.kind == LL_CATEGORY && l.category == CATEGORY_RC_HDR && t->count < BOARD_TABLES_MAX) {
            t->rc_hdr_line[t->count] = l.line;
            t->hw_ver_line[t->count] = NO_LINE;
            // A table without a hw_ver line keeps this value.
            t->version[t->count++] = 0xFFFFFFFFu;
        }
        // Tables beyond BOARD_TABLES_MAX were not recorded, so their keys are skipped by the index
        // test; a key without a value is skipped as well.
        if (l.kind != LL_KEY || l.category != CATEGORY_RC_HDR || l.table < 0 ||
            (uint32_t)l.table >= t->count || l.words < 2)
            continue;
        board_word(doc, &l, 0, word, sizeof word);
        if (strcmp(word, oem_key_map[KEY_HW_VER].word) != 0)
            continue;
        board_word(doc, &l, 1, word, sizeof word);
        // A repeated hw_ver overwrites the earlier one, so the last in a table counts.
        t->version[l.table] = board_version_value(word);
        t->hw_ver_line[l.table] = l.line;
    }
}
