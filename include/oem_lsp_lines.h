// A board's lines as the language server reads them for hover, completion,
// definition and symbols: the same split as the compiler's (words between
// spaces, category lines in column 0, allotment lines starting with a
// digit), with the table and category each line belongs to.
#ifndef OEM_LSP_LINES_H
#define OEM_LSP_LINES_H

#include <stdint.h>

#include "oem_lsp_docs.h"

typedef enum {
    LL_BLANK = 0, // also a comment
    LL_CATEGORY,
    LL_NOT_CATEGORY, // a word in column 0 that names no category
    LL_KEY,          // a detail line under general or rc_hdr
    LL_ALLOT,
    LL_PIN,
    LL_ORPHAN, // a detail line before any category line
} line_kind_t;

#define LINE_WORDS 3 // the words a detail line reads

#define NO_LINE UINT32_MAX

typedef struct _board_line_t {
    uint32_t line;  // 0-based
    uint32_t start; // offset of the line
    uint8_t kind;
    uint8_t category;       // the category line in force, CATEGORY_MAX before any
    int32_t table;          // tables opened so far, minus one
    uint8_t words;          // up to LINE_WORDS
    uint32_t word_at[LINE_WORDS], word_len[LINE_WORDS];
    uint32_t allot_line;    // pin lines: the latest allotment of the table, NO_LINE for none
    uint8_t device;         // pin lines: that allotment's device number (0 without one)
} board_line_t;

// Reads the lines of a document in order; board_next() fills `l` with the
// next one and is false past the last.
typedef struct _board_cursor_t {
    const lsp_doc_t *doc;
    uint32_t next;
    uint8_t category;
    int32_t table;
    uint32_t allot_line;
    uint8_t device;
} board_cursor_t;

board_cursor_t board_cursor(const lsp_doc_t *doc);
bool board_next(board_cursor_t *c, board_line_t *l);

// The line `line` with its context, read from the top.
board_line_t board_line_at(const lsp_doc_t *doc, uint32_t line);

// The word of a line at an offset, -1 for none.
int board_word_at(const board_line_t *l, uint32_t offset);

// A word of a line as a C string, cut to `size`.
void board_word(const lsp_doc_t *doc, const board_line_t *l, int word, char *out, size_t size);

// The tables of a board: each one's rc_hdr line and its hardware version as
// the compiler reads it (the last hw_ver line of its header, 0xffffffff
// without one or for a malformed value), with the hw_ver line (NO_LINE).
#define BOARD_TABLES_MAX 128
typedef struct _board_tables_t {
    uint32_t count;
    uint32_t rc_hdr_line[BOARD_TABLES_MAX];
    uint32_t hw_ver_line[BOARD_TABLES_MAX];
    uint32_t version[BOARD_TABLES_MAX];
} board_tables_t;

void board_tables(const lsp_doc_t *doc, board_tables_t *t);

// A hw_ver or d_hw_ver value as the compiler reads it.
uint32_t board_version_value(const char *word);

// A decimal word as the compiler reads an 8-bit field.
uint8_t board_byte_value(const char *word);

#endif
