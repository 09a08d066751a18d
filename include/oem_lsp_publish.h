// A document's diagnostic records as the protocol's values: the
// publishDiagnostics notification and the quick fixes of a range.
#ifndef OEM_LSP_PUBLISH_H
#define OEM_LSP_PUBLISH_H

#include <stdint.h>

#include "oem_lsp_docs.h"
#include "oem_out.h"

// The whole notification for the document's diagnostics.
void lsp_put_diagnostics(out_buf_t *o, const lsp_doc_t *doc);

// The result of textDocument/codeAction: the quick fixes of the
// diagnostics on the lines of [first, last].
void lsp_put_code_actions(out_buf_t *o, const lsp_doc_t *doc, uint32_t first, uint32_t last);

#endif
