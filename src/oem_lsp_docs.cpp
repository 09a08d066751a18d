// The open documents, kept in an array in the order they were opened.
#include "oem_lsp_docs.h"

#include <stdlib.h>
#include <string.h>

#include "oem_common.h"
#include "oem_escape.h"
#include "oem_lsp_json.h"

// Keeps each open document's text with a table of its line starts, and converts between byte
// offsets and the protocol's line and UTF-16 character pairs. Setting a text rebuilds the line
// table, which the offset lookups and, through them, the range and location writers depend on.
// Growing may move the array and closing shifts later items down, so a pointer to a document holds
// only until the next open or close.
static void *checked_alloc(void *old, size_t size)
{
    // A size of 0 is asked for as 1 byte, since realloc may answer 0 with NULL, which would read
    // as a failure here.
    void *p = realloc(old, size ? size : 1);
    if (!p)
        die("not enough memory");
    return p;
}

lsp_doc_t *docs_find(lsp_docs_t *docs, const char *uri, size_t uri_len)
{
    for (uint32_t i = 0; i < docs->count; i++)
        if (strlen(docs->items[i].uri) == uri_len && memcmp(docs->items[i].uri, uri, uri_len) == 0)
            return &docs->items[i];
    return NULL;
}

// A URI that is already open gives its existing item with the text untouched; a full list gives
// NULL.
lsp_doc_t *docs_open(lsp_docs_t *docs, const char *uri, size_t uri_len)
{
    lsp_doc_t *doc = docs_find(docs, uri, uri_len);
    if (doc)
        return doc;
    if (docs->count == LSP_DOCS_MAX)
        return NULL;
    if (docs->count == docs->cap) {
        docs->cap = docs->cap ? docs->cap * 2 : 8;
        docs->items = (lsp_doc_t *)checked_alloc(docs->items, docs->cap * sizeof *docs->items);
    }
    doc = &docs->items[docs->count++];
    memset(doc, 0, sizeof *doc);
    doc->uri = (char *)checked_alloc(NULL, uri_len + 1);
    memcpy(doc->uri, uri, uri_len);
    doc->uri[uri_len] = '\0';
    doc->image = (uint8_t *)checked_alloc(NULL, COMPILED_IMAGE_MAX);
    doc->diags.pool = out_memory();
    // An empty text of one line makes the line lookups usable at once. The memset above must come
    // first: doc_set_text frees the old text and reallocates the old line table, which only works
    // on NULL or heap pointers.
    doc_set_text(doc, (char *)checked_alloc(NULL, 1), 0);
    return doc;
}

static void doc_release(lsp_doc_t *doc)
{
    free(doc->uri);
    free(doc->text);
    free(doc->line_start);
    free(doc->image);
    lsp_diags_release(&doc->diags);
}

void docs_close(lsp_docs_t *docs, lsp_doc_t *doc)
{
    doc_release(doc);
    size_t index = (size_t)(doc - docs->items);
    memmove(doc, doc + 1, (docs->count - index - 1) * sizeof *doc);
    docs->count--;
}

void docs_release(lsp_docs_t *docs)
{
    for (uint32_t i = 0; i < docs->count; i++)
        doc_release(&docs->items[i]);
    free(docs->items);
    memset(docs, 0, sizeof *docs);
}

// Takes ownership of `text`, which must come from the heap, as the next call or the close frees
// it. The text "a\nb\n" gives the line starts 0, 2 and 4: a final line feed opens an empty last
// line.
void doc_set_text(lsp_doc_t *doc, char *text, uint32_t len)
{
    free(doc->text);
    doc->text = text;
    doc->len = len;
    uint32_t lines = 1;
    for (const char *p = text; (p = (const char *)memchr(p, '\n', len - (size_t)(p - text)));
         p++)
        lines++;
    doc->line_start = (uint32_t *)checked_alloc(doc->line_start, lines * sizeof(uint32_t));
    doc->line_start[0] = 0;
    doc->lines = 1;
    for (const char *p = text; (p = (const char *)memchr(p, '\n', len - (size_t)(p - text)));
         p++)
        doc->line_start[doc->lines++] = (uint32_t)(p - text) + 1;
    doc->compiled = false;
}

uint32_t doc_line_len(const lsp_doc_t *doc, uint32_t line)
{
    if (line >= doc->lines)
        return 0;
    uint32_t start = doc->line_start[line];
    uint32_t end = line + 1 < doc->lines ? doc->line_start[line + 1] - 1 : doc->len;
    if (end > start && doc->text[end - 1] == '\r' && line + 1 < doc->lines)
        end--;
    return end - start;
}

uint32_t doc_line_of(const lsp_doc_t *doc, uint32_t offset)
{
    uint32_t low = 0, high = doc->lines;
    while (high - low > 1) {
        uint32_t mid = low + (high - low) / 2;
        if (doc->line_start[mid] <= offset)
            low = mid;
        else
            high = mid;
    }
    return low;
}

void doc_position(const lsp_doc_t *doc, uint32_t offset, uint32_t *line, uint32_t *character)
{
    *line = doc_line_of(doc, offset);
    uint32_t start = doc->line_start[*line], len = doc_line_len(doc, *line);
    // An offset inside the line's CR LF is pulled back to the end of its visible text.
    uint32_t in_line = offset - start < len ? offset - start : len;
    *character = utf16_units(doc->text + start, in_line);
}

uint32_t doc_offset(const lsp_doc_t *doc, uint32_t line, uint32_t character)
{
    if (line >= doc->lines)
        return doc->len;
    uint32_t start = doc->line_start[line];
    return start + utf16_to_byte(doc->text + start, doc_line_len(doc, line), character);
}

static void put_position(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset)
{
    uint32_t line, character;
    doc_position(doc, offset, &line, &character);
    out_text(o, "{\"line\":");
    out_dec(o, line);
    out_text(o, ",\"character\":");
    out_dec(o, character);
    out_char(o, '}');
}

void doc_put_range(out_buf_t *o, const lsp_doc_t *doc, uint32_t first, uint32_t last)
{
    out_text(o, "{\"start\":");
    put_position(o, doc, first);
    out_text(o, ",\"end\":");
    put_position(o, doc, last);
    out_char(o, '}');
}

void doc_put_location(out_buf_t *o, const lsp_doc_t *doc, uint32_t first, uint32_t last)
{
    out_text(o, "{\"uri\":");
    out_json_string(o, (const uint8_t *)doc->uri, strlen(doc->uri));
    out_text(o, ",\"range\":");
    doc_put_range(o, doc, first, last);
    out_char(o, '}');
}
