// The documents a client has open: their text, where each line starts,
// their diagnostics and compiled image; and the conversion between byte
// offsets and the protocol's positions (line, UTF-16 code unit).
#ifndef OEM_LSP_DOCS_H
#define OEM_LSP_DOCS_H

#include <stddef.h>
#include <stdint.h>

#include "oem_lsp_diag.h"
#include "oem_lsp_utf16.h"

#define LSP_DOCS_MAX 1024 // open documents at one time

typedef struct _lsp_doc_t {
    char *uri;
    char *text; // NUL after the last byte
    uint32_t len;
    uint32_t *line_start; // offset of each line; a last line without end counts
    uint32_t lines;
    lsp_diags_t diags;
    bool compiled;
    uint32_t image_len;
    uint8_t *image; // COMPILED_IMAGE_MAX bytes, what the text compiles to
} lsp_doc_t;

typedef struct _lsp_docs_t {
    lsp_doc_t *items;
    uint32_t count, cap;
} lsp_docs_t;

lsp_doc_t *docs_find(lsp_docs_t *docs, const char *uri, size_t uri_len);

// The document of `uri`, opened empty when it is not open; NULL when
// LSP_DOCS_MAX are open.
lsp_doc_t *docs_open(lsp_docs_t *docs, const char *uri, size_t uri_len);
void docs_close(lsp_docs_t *docs, lsp_doc_t *doc);
void docs_release(lsp_docs_t *docs);

// Takes `text` (malloc'ed, `len` bytes and a NUL) as the document's text
// and indexes its lines; its diagnostics are then out of date.
void doc_set_text(lsp_doc_t *doc, char *text, uint32_t len);

// A line's bytes without its end (LF or CR LF); 0 past the last line.
uint32_t doc_line_len(const lsp_doc_t *doc, uint32_t line);

// The line an offset lies on.
uint32_t doc_line_of(const lsp_doc_t *doc, uint32_t offset);

// A document offset as a protocol position, and back.
void doc_position(const lsp_doc_t *doc, uint32_t offset, uint32_t *line, uint32_t *character);
uint32_t doc_offset(const lsp_doc_t *doc, uint32_t line, uint32_t character);

// {"start": ..., "end": ...} of the bytes [first, last) of the document.
void doc_put_range(out_buf_t *o, const lsp_doc_t *doc, uint32_t first, uint32_t last);

// {"uri": ..., "range": ...}.
void doc_put_location(out_buf_t *o, const lsp_doc_t *doc, uint32_t first, uint32_t last);

#endif
