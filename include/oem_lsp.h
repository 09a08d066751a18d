// The language server: `oem_tool --lsp`. Reads JSON-RPC messages from
// `in` and writes responses and notifications to `out` until `exit`.
#ifndef OEM_LSP_H
#define OEM_LSP_H

#include <stdio.h>

// The exit status: 0 after shutdown and exit, 1 when the stream ended or
// exit came without shutdown.
int oem_lsp_run(FILE *in, FILE *out);

#endif
