// A small JSON reader for the language server's messages: a whole message
// becomes a flat array of nodes that point back into its text; values are
// decoded only when asked for. (Strings are written by out_json_string()
// of oem_escape.h.)
#ifndef OEM_LSP_JSON_H
#define OEM_LSP_JSON_H

#include <stddef.h>
#include <stdint.h>

#include "oem_out.h"

typedef enum { JSON_NULL = 0, JSON_FALSE, JSON_TRUE, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT } json_type_t;

#define JSON_NONE (-1) // no node: a member that is missing
#define JSON_DEPTH_MAX 64 // arrays and objects within one another

// One value. Strings and numbers span their text (a string with its
// quotes); an object member's node also spans its key (without quotes).
typedef struct _json_node_t {
    uint8_t type;
    uint32_t at, len;
    uint32_t key_at, key_len;
    int32_t first; // first element or member, JSON_NONE for none
    int32_t next;  // the next one of the same parent
} json_node_t;

typedef struct _json_doc_t {
    const char *text;
    json_node_t *nodes; // nodes[0] is the root
    uint32_t count, cap;
} json_doc_t;

// Parses `len` bytes holding one JSON value (white space around it
// allowed); false for anything else. json_release() lets the nodes go,
// whatever the result.
bool json_parse(const char *text, size_t len, json_doc_t *doc);
void json_release(json_doc_t *doc);

// A node's member by key; `path` may name nested members with dots
// ("params.textDocument.uri"). JSON_NONE when any step is missing or is
// no object.
int32_t json_get(const json_doc_t *doc, int32_t node, const char *path);

int json_type(const json_doc_t *doc, int32_t node); // JSON_NULL for JSON_NONE

// An integer within [INT64_MIN, INT64_MAX] without fraction or exponent.
bool json_int(const json_doc_t *doc, int32_t node, int64_t *value);

// Whether a string node's decoded value is exactly `text`.
bool json_string_is(const json_doc_t *doc, int32_t node, const char *text);

// Appends a string node's decoded bytes to `out`; false for no string. A
// \u escape of a lone surrogate becomes U+FFFD.
bool json_string_decode(const json_doc_t *doc, int32_t node, out_buf_t *out);

// Appends a value's text as it stands in the message (for an id that is
// sent back).
void json_copy_raw(const json_doc_t *doc, int32_t node, out_buf_t *out);


#endif
