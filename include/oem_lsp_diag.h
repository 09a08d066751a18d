// A board's diagnostics: every finding and compiler error that --check
// prints for a text, as records with their place in it. The one module of
// the language server that knows the checks' findings.
#ifndef OEM_LSP_DIAG_H
#define OEM_LSP_DIAG_H

#include <stddef.h>
#include <stdint.h>

#include "oem_compile.h"
#include "oem_out.h"

#define LSP_SEVERITY_ERROR 1 // the protocol's DiagnosticSeverity
#define LSP_SEVERITY_WARNING 2
#define LSP_DIAG_COMPILE (-1) // the check of the compiler's own error

// Texts are pieces of the list's pool: an offset and a length.
typedef struct _lsp_text_t {
    uint32_t at, len;
} lsp_text_t;

// One diagnostic. Places are byte offsets in the document's text: the
// offending word [first, last), the note's line (UINT32_MAX for no note)
// and the bytes a quick fix replaces with `fix` ([fix_first, fix_last),
// fix_first UINT32_MAX for none).
typedef struct _lsp_diag_t {
    uint32_t first, last;
    uint8_t severity;
    int16_t check; // index in oem_checks, LSP_DIAG_COMPILE
    lsp_text_t message;
    uint32_t note_at;
    lsp_text_t note;
    uint32_t fix_first, fix_last;
    lsp_text_t fix;
} lsp_diag_t;

typedef struct _lsp_diags_t {
    lsp_diag_t *items;
    uint32_t count, cap;
    out_buf_t pool;
} lsp_diags_t;

// The text (with the offset of each of its `lines` lines) compiled with
// the checks that are on: its diagnostics in `out` (emptied first), in the
// order --check prints them, and the image when it compiles
// (COMPILED_IMAGE_MAX bytes).
bool lsp_diag_compute(const char *text, uint32_t len, const uint32_t *line_start, uint32_t lines,
                      lsp_diags_t *out, uint8_t *image, uint32_t *image_len);

void lsp_diags_release(lsp_diags_t *d);

// The name a diagnostic carries as its code: the check's, or "compile".
const char *lsp_diag_name(const lsp_diag_t *d);

static inline const char *lsp_diag_text(const lsp_diags_t *d, lsp_text_t t)
{
    return d->pool.data + t.at;
}

// The checks the server runs, from the `checks` setting: "on", "off",
// "strict", or a comma-separated list of check names (as --check= takes
// them, "strict" among them) in which a name after "-" is turned off
// ("on,-dead-line"). False, with the settings unchanged and the bad word
// in `bad`, for a word that names no check.
bool lsp_diag_set_checks(const char *setting, char *bad, size_t bad_size);

#endif
