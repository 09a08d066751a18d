// The language server's JSON reader: recursive descent into a flat node
// array, its depth bounded so that a hostile message cannot exhaust the
// stack.
#include "oem_lsp_json.h"

#include <stdlib.h>
#include <string.h>

#include "oem_common.h"

// The state of one parse. The position stays at or below len, so len - at never wraps around, and
// doc is borrowed from the caller.
typedef struct _json_parser_t {
    const char *text;
    size_t len, at;
    json_doc_t *doc;
} json_parser_t;

static void skip_space(json_parser_t *p)
{
    while (p->at < p->len && (p->text[p->at] == ' ' || p->text[p->at] == '\t' ||
                              p->text[p->at] == '\n' || p->text[p->at] == '\r'))
        p->at++;
}

// Returns an index, not a pointer, because growing the array may move it: a pointer into nodes
// taken before this call must not be used after it. Capacity goes 64, 128, 256 and so on, and the
// node's position is that of the value's first character.
static int32_t new_node(json_parser_t *p, uint8_t type)
{
    json_doc_t *d = p->doc;
    if (d->count == d->cap) {
        uint32_t cap = d->cap ? d->cap * 2 : 64;
        json_node_t *nodes = (json_node_t *)realloc(d->nodes, cap * sizeof *nodes);
        if (!nodes)
            die("not enough memory");
        d->nodes = nodes;
        d->cap = cap;
    }
    json_node_t *n = &d->nodes[d->count];
    memset(n, 0, sizeof *n);
    n->type = type;
    n->at = (uint32_t)p->at;
    // The links need JSON_NONE set explicitly, since the zero left by memset is the index of the
    // root node.
    n->first = n->next = JSON_NONE;
    return (int32_t)d->count++;
}

// Moves on only after a full match. What follows the word is left to the caller: in "truex" the
// literal is taken, and the x then fails as neither a comma, a closing bracket nor the end.
static bool take_literal(json_parser_t *p, const char *word)
{
    size_t n = strlen(word);
    if (p->len - p->at < n || memcmp(p->text + p->at, word, n) != 0)
        return false;
    p->at += n;
    return true;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The count lets scan_number insist on at least one digit where the grammar does.
static size_t skip_digits(json_parser_t *p)
{
    size_t start = p->at;
    while (p->at < p->len && is_digit(p->text[p->at]))
        p->at++;
    return p->at - start;
}

// The grammar of a number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
static bool scan_number(json_parser_t *p)
{
    if (p->at < p->len && p->text[p->at] == '-')
        p->at++;
    // A leading zero stands alone. "012" scans as 0, and the 1 left behind makes the caller refuse
    // the text.
    if (p->at < p->len && p->text[p->at] == '0')
        p->at++;
    else if (skip_digits(p) == 0)
        return false;
    if (p->at < p->len && p->text[p->at] == '.') {
        p->at++;
        if (skip_digits(p) == 0)
            return false;
    }
    if (p->at < p->len && (p->text[p->at] == 'e' || p->text[p->at] == 'E')) {
        p->at++;
        if (p->at < p->len && (p->text[p->at] == '+' || p->text[p->at] == '-'))
            p->at++;
        if (skip_digits(p) == 0)
            return false;
    }
    return true;
}

// Four characters must be readable at s; the callers check the length first. After a failure value
// holds a partial result.
static bool hex4(const char *s, uint32_t *value)
{
    *value = 0;
    for (int k = 0; k < 4; k++) {
        int d = hex_digit_value(s[k]);
        if (d < 0)
            return false;
        *value = *value << 4 | (uint32_t)d;
    }
    return true;
}

// The bytes a string's scan must stop at: the quote, the backslash and
// the control characters, which a string may not hold raw.
typedef struct _string_stops_t {
    bool stop[256];
} string_stops_t;

constexpr string_stops_t make_string_stops()
{
    string_stops_t t = {};
    for (int c = 0; c < 0x20; c++)
        t.stop[c] = true;
    t.stop[(unsigned char)'"'] = t.stop[(unsigned char)'\\'] = true;
    return t;
}

static constexpr string_stops_t string_stops = make_string_stops();

// Eight bytes at a time past bytes that stop no string scan: a word with
// no byte below 0x20, no quote and no backslash. (x - 0x20 in each byte
// borrows into its top bit for a byte below 0x20; a byte equal to c is
// zero after x ^ c.)
static size_t skip_plain_words(const char *text, size_t at, size_t len)
{
    // Multiplying ones by a character repeats it in each byte: ones * 0x20 is 0x2020202020202020.
    const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    // Fewer than eight bytes are left to the table loop in scan_string, so the read never passes
    // len.
    while (len - at >= 8) {
        uint64_t x;
        // The position may have any alignment, and memcpy reads it correctly regardless.
        memcpy(&x, text + at, 8);
        uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
        // Masking with ~x drops bytes that had their top bit set from the start. For 0x0A, 0x0A -
        // 0x20 gives 0xEA and ~0x0A is 0xF5, so the top bit survives; for 0xC3 the difference is
        // 0xA3, but ~0xC3 is 0x3C and clears it. A borrow can also mark a byte above a real stop,
        // which does no harm: the word is only tested for nonzero, and the table finds the exact
        // place.
        uint64_t stops = (((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) |
                          ((backslash - ones) & ~backslash)) &
                         highs;
        if (stops)
            break;
        at += 8;
    }
    return at;
}

// A string from its opening quote to past its closing one: escapes
// checked, raw control characters refused. Documents arrive as one long
// string, so the plain bytes are passed over by a table.
static bool scan_string(json_parser_t *p)
{
    // The bytes are read as unsigned because they index the table and are compared with 0x20; as
    // signed characters, those from 0x80 on could be negative.
    const unsigned char *s = (const unsigned char *)p->text;
    p->at++;
    for (;;) {
        p->at = skip_plain_words(p->text, p->at, p->len);
        while (p->at < p->len && !string_stops.stop[s[p->at]])
            p->at++;
        // The scan has stopped at the end of the text or at a stop byte. Without a closing quote,
        // or at a raw control character, the string is refused.
        if (p->at >= p->len || s[p->at] < 0x20)
            return false;
        if (s[p->at] == '"') {
            p->at++;
            return true;
        }
        if (p->len - p->at < 2)
            return false;
        char e = (char)s[p->at + 1];
        uint32_t unit;
        if (e == 'u') {
            // The escape takes six bytes, a backslash, the u and four digits. Only the digits are
            // checked here; surrogates are dealt with in decoding.
            if (p->len - p->at < 6 || !hex4(p->text + p->at + 2, &unit))
                return false;
            p->at += 6;
        } else if (e != '\0' && strchr("\"\\/bfnrt", e)) {
            // strchr also finds the terminating zero of its list, so without the test against '\0'
            // a zero byte after a backslash would pass as an escape.
            p->at += 2;
        } else {
            return false;
        }
    }
}

// Declared ahead because parse_items and parse_value call each other.
static bool parse_value(json_parser_t *p, int32_t *out, int depth);

// Elements or members up to the closing bracket, linked in order.
static bool parse_items(json_parser_t *p, int32_t parent, char close, bool members, int depth)
{
    int32_t last = JSON_NONE;
    skip_space(p);
    // An empty container is accepted only here, before the loop. After a comma an item must
    // follow, so "[1,]" fails when parse_value meets the bracket.
    if (p->at < p->len && p->text[p->at] == close) {
        p->at++;
        return true;
    }
    for (;;) {
        uint32_t key_at = 0, key_len = 0;
        skip_space(p);
        if (members) {
            if (p->at >= p->len || p->text[p->at] != '"')
                return false;
            key_at = (uint32_t)p->at + 1;
            if (!scan_string(p))
                return false;
            // The position is now past the closing quote. For "id" with its opening quote at 10,
            // key_at is 11 and the position 14, so the length is 14 - 1 - 11 = 2.
            key_len = (uint32_t)p->at - 1 - key_at;
            skip_space(p);
            if (p->at >= p->len || p->text[p->at++] != ':')
                return false;
        }
        int32_t child;
        if (!parse_value(p, &child, depth + 1))
            return false;
        // The nodes are reached through p->doc again because parsing the child may have moved the
        // array. Array elements get a key of length zero.
        p->doc->nodes[child].key_at = key_at;
        p->doc->nodes[child].key_len = key_len;
        if (last == JSON_NONE)
            p->doc->nodes[parent].first = child;
        else
            p->doc->nodes[last].next = child;
        last = child;
        skip_space(p);
        if (p->at >= p->len)
            return false;
        char c = p->text[p->at++];
        if (c == close)
            return true;
        if (c != ',')
            return false;
    }
}

static bool parse_value(json_parser_t *p, int32_t *out, int depth)
{
    // The root has depth 0 and each nested value one more, so JSON_DEPTH_MAX levels pass and the
    // next one fails the whole parse.
    if (depth >= JSON_DEPTH_MAX)
        return false;
    skip_space(p);
    if (p->at >= p->len)
        return false;
    char c = p->text[p->at];
    int32_t node;
    bool ok;
    if (c == '{' || c == '[') {
        node = new_node(p, c == '{' ? JSON_OBJECT : JSON_ARRAY);
        p->at++;
        ok = parse_items(p, node, c == '{' ? '}' : ']', c == '{', depth);
    } else if (c == '"') {
        node = new_node(p, JSON_STRING);
        ok = scan_string(p);
    } else if (c == '-' || is_digit(c)) {
        node = new_node(p, JSON_NUMBER);
        ok = scan_number(p);
    } else {
        // Any other first character is tried as null, and take_literal refuses it if the word
        // isn't there.
        node = new_node(p, c == 't' ? JSON_TRUE : c == 'f' ? JSON_FALSE : JSON_NULL);
        ok = take_literal(p, c == 't' ? "true" : c == 'f' ? "false" : "null");
    }
    // The length covers the value's whole source text, so a string's includes both quotes. The
    // string readers below count on that.
    p->doc->nodes[node].len = (uint32_t)(p->at - p->doc->nodes[node].at);
    *out = node;
    return ok;
}

// The nodes refer to text by position, so text must outlive them. Resetting count reuses the array
// of an earlier parse, which means that doc must be zeroed before its first use. After false it
// may hold part of a tree.
bool json_parse(const char *text, size_t len, json_doc_t *doc)
{
    doc->text = text;
    doc->count = 0;
    // Nodes keep positions and lengths in 32 bits.
    if (len > UINT32_MAX)
        return false;
    json_parser_t p = {text, len, 0, doc};
    int32_t root;
    if (!parse_value(&p, &root, 0))
        return false;
    skip_space(&p);
    // Only white space may follow the root value.
    return p.at == len;
}

// Frees the nodes but not the text, which the document doesn't own. Clearing the rest leaves it
// ready for another json_parse.
void json_release(json_doc_t *doc)
{
    free(doc->nodes);
    memset(doc, 0, sizeof *doc);
}

// A missing node reads as null, so callers can pass on the result of json_get untested, but can't
// tell an absent member from a null one this way.
int json_type(const json_doc_t *doc, int32_t node)
{
    return node == JSON_NONE ? (int)JSON_NULL : (int)doc->nodes[node].type;
}

// Keys are compared as written: the protocol's keys have no escapes.
static int32_t member(const json_doc_t *doc, int32_t node, const char *key, size_t key_len)
{
    if (node == JSON_NONE || doc->nodes[node].type != JSON_OBJECT)
        return JSON_NONE;
    // With duplicate keys the first one wins.
    for (int32_t c = doc->nodes[node].first; c != JSON_NONE; c = doc->nodes[c].next)
        if (doc->nodes[c].key_len == key_len &&
            memcmp(doc->text + doc->nodes[c].key_at, key, key_len) == 0)
            return c;
    return JSON_NONE;
}

// Follows the path one member per dot: "a.b" finds a in node, then b in that. An empty path
// returns the node itself. Array elements and keys that contain a dot can't be reached.
int32_t json_get(const json_doc_t *doc, int32_t node, const char *path)
{
    while (node != JSON_NONE && *path) {
        const char *dot = strchr(path, '.');
        size_t n = dot ? (size_t)(dot - path) : strlen(path);
        node = member(doc, node, path, n);
        path += dot ? n + 1 : n;
    }
    return node;
}

bool json_int(const json_doc_t *doc, int32_t node, int64_t *value)
{
    if (json_type(doc, node) != JSON_NUMBER)
        return false;
    const char *s = doc->text + doc->nodes[node].at;
    uint32_t n = doc->nodes[node].len, k = s[0] == '-' ? 1 : 0;
    // Negative numbers reach one further than positive ones, to INT64_MIN.
    uint64_t v = 0, limit = k ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    if (k == n)
        return false;
    for (; k < n; k++) {
        // The test comes before the multiplication so that v can't pass the limit. With v at
        // 922337203685477580, a last digit 7 still fits INT64_MAX, while 8 lowers the quotient to
        // 922337203685477579 and is refused. A fraction or exponent fails at its first character
        // that is no digit.
        if (!is_digit(s[k]) || v > (limit - (uint64_t)(s[k] - '0')) / 10)
            return false;
        v = v * 10 + (uint64_t)(s[k] - '0');
    }
    *value = s[0] == '-' ? (int64_t)(0 - v) : (int64_t)v;
    return true;
}

// Writes one to four bytes and returns the place after them; the caller must have reserved four.
// For 0x20AC the three-byte case gives E2 82 AC.
static char *put_utf8(char *p, uint32_t cp)
{
    if (cp < 0x80) {
        *p++ = (char)cp;
    } else if (cp < 0x800) {
        *p++ = (char)(0xC0 | cp >> 6);
        *p++ = (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = (char)(0xE0 | cp >> 12);
        *p++ = (char)(0x80 | (cp >> 6 & 0x3F));
        *p++ = (char)(0x80 | (cp & 0x3F));
    } else {
        *p++ = (char)(0xF0 | cp >> 18);
        *p++ = (char)(0x80 | (cp >> 12 & 0x3F));
        *p++ = (char)(0x80 | (cp >> 6 & 0x3F));
        *p++ = (char)(0x80 | (cp & 0x3F));
    }
    return p;
}

// A \u escape at s (the text after it has been scanned already), with the
// low half that may follow a high surrogate; the bytes of text it took.
static uint32_t decode_unicode_escape(const char *s, const char *end, uint32_t *cp)
{
    uint32_t unit, low;
    // The result needs no test because scan_string has already checked these digits.
    hex4(s + 2, &unit);
    if (unit >= 0xD800 && unit <= 0xDBFF && end - s >= 12 && s[6] == '\\' && s[7] == 'u' &&
        hex4(s + 8, &low) && low >= 0xDC00 && low <= 0xDFFF) {
        *cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        return 12;
    }
    *cp = unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit;
    // A surrogate without its partner has become U+FFFD. Only its own six bytes are taken, so
    // whatever follows is decoded separately.
    return 6;
}

static char escaped_char(char e)
{
    switch (e) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    // The quote, the backslash and the slash stand for themselves; scan_string has refused all
    // other letters.
    default: return e;
    }
}

bool json_string_decode(const json_doc_t *doc, int32_t node, out_buf_t *out)
{
    if (json_type(doc, node) != JSON_STRING)
        return false;
    const char *s = doc->text + doc->nodes[node].at + 1;
    const char *end = doc->text + doc->nodes[node].at + doc->nodes[node].len - 1;
    while (s < end) {
        const char *plain = s;
        // Text up to the next backslash is copied in one piece, so a string without escapes takes
        // a single copy.
        s = (const char *)memchr(s, '\\', (size_t)(end - s));
        if (!s)
            s = end;
        out_bytes(out, plain, (size_t)(s - plain));
        if (s == end)
            break;
        // Four bytes is the longest result of one escape, and out_commit then records how many
        // were used.
        char *p = out_reserve(out, 4);
        if (s[1] == 'u') {
            uint32_t cp;
            s += decode_unicode_escape(s, end, &cp);
            p = put_utf8(p, cp);
        } else {
            *p++ = escaped_char(s[1]);
            s += 2;
        }
        out_commit(out, p);
    }
    return true;
}

bool json_string_is(const json_doc_t *doc, int32_t node, const char *text)
{
    if (json_type(doc, node) != JSON_STRING)
        return false;
    // Without escapes the string is its text between the quotes.
    const char *raw = doc->text + doc->nodes[node].at + 1;
    // Subtracts the two quotes.
    size_t raw_len = doc->nodes[node].len - 2;
    if (!memchr(raw, '\\', raw_len))
        return raw_len == strlen(text) && memcmp(raw, text, raw_len) == 0;
    // With an escape the raw text can differ from its meaning, so the decoded form is compared:
    // "a\/b" equals a/b.
    out_buf_t o = out_memory();
    json_string_decode(doc, node, &o);
    bool same = o.len == strlen(text) && memcmp(o.data, text, o.len) == 0;
    out_release(&o);
    return same;
}

// Copies the value exactly as it was written, quotes and escapes included. A missing node becomes
// null, which keeps the output valid JSON.
void json_copy_raw(const json_doc_t *doc, int32_t node, out_buf_t *out)
{
    if (node == JSON_NONE) {
        out_text(out, "null");
        return;
    }
    out_bytes(out, doc->text + doc->nodes[node].at, doc->nodes[node].len);
}
