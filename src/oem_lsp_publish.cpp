// Diagnostics and quick fixes as JSON. A diagnostic carries the check's
// name as its code, "oem_tool" as its source, a note on another line as
// related information.
#include "oem_lsp_publish.h"

#include <string.h>

#include "oem_escape.h"
#include "oem_lsp_json.h"

static void put_diagnostic(out_buf_t *o, const lsp_doc_t *doc, const lsp_diag_t *g)
{
    const lsp_diags_t *d = &doc->diags;
    out_text(o, "{\"range\":");
    doc_put_range(o, doc, g->first, g->last);
    out_text(o, ",\"severity\":");
    out_dec(o, g->severity);
    out_text(o, ",\"code\":");
    const char *name = lsp_diag_name(g);
    out_json_string(o, (const uint8_t *)name, strlen(name));
    out_text(o, ",\"source\":\"oem_tool\",\"message\":");
    out_json_string(o, (const uint8_t *)lsp_diag_text(d, g->message), g->message.len);
    // UINT32_MAX marks a diagnostic without a note. Otherwise the related location runs from the
    // note's position to the end of its line.
    if (g->note_at != UINT32_MAX) {
        uint32_t line = doc_line_of(doc, g->note_at);
        uint32_t end = doc->line_start[line] + doc_line_len(doc, line);
        out_text(o, ",\"relatedInformation\":[{\"location\":");
        doc_put_location(o, doc, g->note_at, end);
        out_text(o, ",\"message\":");
        out_json_string(o, (const uint8_t *)lsp_diag_text(d, g->note), g->note.len);
        out_text(o, "}]");
    }
    out_char(o, '}');
}

// The message replaces what the client shows for this document, so it is written even without
// diagnostics: the empty array clears the old ones.
void lsp_put_diagnostics(out_buf_t *o, const lsp_doc_t *doc)
{
    out_text(o, "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\","
                "\"params\":{\"uri\":");
    out_json_string(o, (const uint8_t *)doc->uri, strlen(doc->uri));
    out_text(o, ",\"diagnostics\":[");
    for (uint32_t i = 0; i < doc->diags.count; i++) {
        // The comma goes before each item but the first, as JSON allows none after the last.
        if (i)
            out_char(o, ',');
        put_diagnostic(o, doc, &doc->diags.items[i]);
    }
    out_text(o, "]}}");
}

// "Replace 'mosl' by 'mosi'" for a word, "Indent with spaces" for an
// indentation.
static void put_fix_title(out_buf_t *o, const lsp_doc_t *doc, const lsp_diag_t *g)
{
    // The title is put together first and then escaped as a whole, because the replaced text comes
    // from the document and may hold quotes or backslashes.
    out_buf_t title = out_memory();
    const char *fix = lsp_diag_text(&doc->diags, g->fix);
    // A replacement that begins with a space is an indentation, which would be unreadable between
    // quotes.
    if (fix[0] == ' ') {
        out_text(&title, "Indent with spaces");
    } else {
        out_text(&title, "Replace '");
        // The word is a stretch of the document without a terminator, so it is copied by length.
        out_bytes(&title, doc->text + g->fix_first, g->fix_last - g->fix_first);
        out_text(&title, "' by '");
        out_text(&title, fix);
        out_char(&title, '\'');
    }
    out_json_string(o, (const uint8_t *)title.data, title.len);
    out_release(&title);
}

static void put_code_action(out_buf_t *o, const lsp_doc_t *doc, const lsp_diag_t *g)
{
    out_text(o, "{\"title\":");
    put_fix_title(o, doc, g);
    out_text(o, ",\"kind\":\"quickfix\",\"isPreferred\":true,\"diagnostics\":[");
    // The diagnostic is repeated in full so that the client can tie the action to the problem it
    // solves.
    put_diagnostic(o, doc, g);
    out_text(o, "],\"edit\":{\"changes\":{");
    out_json_string(o, (const uint8_t *)doc->uri, strlen(doc->uri));
    out_text(o, ":[{\"range\":");
    // The edit has its own range, which need not be that of the diagnostic.
    doc_put_range(o, doc, g->fix_first, g->fix_last);
    out_text(o, ",\"newText\":");
    out_json_string(o, (const uint8_t *)lsp_diag_text(&doc->diags, g->fix), g->fix.len);
    out_text(o, "}]}}}");
}

void lsp_put_code_actions(out_buf_t *o, const lsp_doc_t *doc, uint32_t first, uint32_t last)
{
    bool any = false;
    // The selection is widened to whole lines, so a fix is offered from anywhere on the line where
    // its diagnostic starts.
    uint32_t first_line = doc_line_of(doc, first), last_line = doc_line_of(doc, last);
    out_char(o, '[');
    for (uint32_t i = 0; i < doc->diags.count; i++) {
        const lsp_diag_t *g = &doc->diags.items[i];
        uint32_t line = doc_line_of(doc, g->first);
        // UINT32_MAX in fix_first marks a diagnostic without a fix.
        if (g->fix_first == UINT32_MAX || line < first_line || line > last_line)
            continue;
        // The index can't tell whether a comma is needed, since earlier diagnostics may have been
        // skipped.
        if (any)
            out_char(o, ',');
        any = true;
        put_code_action(o, doc, g);
    }
    out_char(o, ']');
}
