// The language server's answers about a board: hover, completion,
// definition, the outline of its tables and its layout. Each writes the JSON value of
// a response's "result" (null when there is nothing to say).
#ifndef OEM_LSP_FEATURES_H
#define OEM_LSP_FEATURES_H

#include <stdint.h>

#include "oem_lsp_docs.h"
#include "oem_out.h"

void lsp_hover(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset);
void lsp_completion(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset);
void lsp_definition(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset);
void lsp_symbols(out_buf_t *o, const lsp_doc_t *doc);

// The edits that put the document in the canonical layout: none when it is.
void lsp_formatting(out_buf_t *o, const lsp_doc_t *doc);

#endif
