// Bytes from files and images as UTF-8, plain text, HTML and JSON.
#include "oem_escape.h"

#include <string.h>

/* ----------------------------------------------------------------- UTF-8 */

size_t utf8_sequence(const uint8_t *p, size_t left, uint32_t *code_point)
{
    // Reads p[0] before looking at left, so a caller must have at least one byte; the loops below
    // stop at n and keep to this. When the result is 0, *code_point holds a partial value and must
    // not be used.
    uint8_t lead = p[0];
    *code_point = lead;
    if (lead < 0x80)
        return 1;
    size_t length;
    uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    // 0xC0 and 0xC1 are left out as leads: they could only spell values below 0x80, which have a
    // one-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would spell a value under 0x800 in too many bytes;
        // after 0xED one above 0x9F would give a surrogate, U+D800 to U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
        *code_point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 stops at
        // 0x8F because U+10FFFF is the last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
        *code_point = lead & 0x07u;
    } else {
        return 0;
    }
    // The length test comes first so that p[1] is not read past the end.
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    // Each further byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    for (size_t k = 1; k < length; k++) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        *code_point = *code_point << 6 | (p[k] & 0x3Fu);
    }
    return length;
}

/* ------------------------------------------------------------ plain text */

bool is_printable_ascii(uint8_t c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Returns the position after what it wrote; the caller provides the room. The backslash is doubled
// so that a real one can't be taken for the start of an escape: byte 0x07 gives \x07, while those
// four characters in the input give \\x07.
char *put_plain_byte(char *p, uint8_t c)
{
    switch (c) {
    case '\\': return PUT_LITERAL(p, "\\\\");
    case '\t': return PUT_LITERAL(p, "\\t");
    case '\n': return PUT_LITERAL(p, "\\n");
    case '\r': return PUT_LITERAL(p, "\\r");
    default: break;
    }
    if (!is_printable_ascii(c))
        return put_hex(PUT_LITERAL(p, "\\x"), c, 2);
    *p++ = (char)c;
    return p;
}

void out_plain(out_buf_t *o, const char *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out_commit(o, put_plain_byte(out_reserve(o, PLAIN_ESCAPE_MAX), (uint8_t)bytes[i]));
}

char *put_plain_cut(char *p, size_t room, const char *text)
{
    char *start = p;
    const uint8_t *s = (const uint8_t *)text;
    // Goes on only while an escape of full length, the three dots and one more byte fit. A text
    // whose last byte falls inside that reserve is cut too, even if it would have fitted.
    for (; *s && room - (size_t)(p - start) > PLAIN_ESCAPE_MAX + 3; s++)
        p = put_plain_byte(p, *s);
    if (*s)
        p = PUT_LITERAL(p, "...");
    return p;
}

/* ------------------------------------------------- messages with %s parts */

// One conversion of a message's format, as far as the program uses them.
typedef struct _conversion_t {
    bool zero_pad;
    int width;
    int precision; // -1 for none
    char letter;
} conversion_t;

// Takes args by pointer so that a '*' consumes its int for the caller as well: width, precision
// and value are fetched in that order. Without digits the count is 0, so "%.s" prints nothing.
static int read_count(const char **at, va_list *args)
{
    if (**at == '*') {
        (*at)++;
        return va_arg(*args, int);
    }
    int value = 0;
    for (; **at >= '0' && **at <= '9'; (*at)++)
        value = value * 10 + (**at - '0');
    return value;
}

// The conversion that starts after a '%'; `at` moves past its letter.
static conversion_t read_conversion(const char **at, va_list *args)
{
    conversion_t c = {false, 0, -1, 0};
    // The '0' is only looked at; read_count then reads it as a leading digit, so "%08x" gives
    // zero_pad and width 8.
    c.zero_pad = **at == '0';
    c.width = read_count(at, args);
    if (**at == '.') {
        (*at)++;
        c.precision = read_count(at, args);
    }
    c.letter = **at;
    // A format that ends after '%' must not be stepped past its terminator, or the loop in
    // out_vformat_plain would run on.
    if (c.letter)
        (*at)++;
    return c;
}

// A number's digits, with its sign, padded to the conversion's width.
static void out_number(out_buf_t *o, const conversion_t *c, bool negative, uint32_t magnitude)
{
    char digits[12];
    char *end = c->letter == 'x' ? put_hex(digits, magnitude, 1) : put_dec(digits, magnitude);
    int length = (int)(end - digits) + (negative ? 1 : 0);
    // Spaces go before the sign and zeros after it: -5 in width 4 is "  -5" or "-005".
    if (!c->zero_pad)
        for (int k = length; k < c->width; k++)
            out_char(o, ' ');
    if (negative)
        out_char(o, '-');
    if (c->zero_pad)
        for (int k = length; k < c->width; k++)
            out_char(o, '0');
    out_bytes(o, digits, (size_t)(end - digits));
}

static void out_conversion(out_buf_t *o, const conversion_t *c, va_list *args)
{
    switch (c->letter) {
    case 'd': {
        int value = va_arg(*args, int);
        // Subtracting as unsigned gives the magnitude of the lowest int too, where negating the
        // int would overflow.
        out_number(o, c, value < 0, value < 0 ? 0u - (uint32_t)value : (uint32_t)value);
        break;
    }
    case 'u':
    case 'x': out_number(o, c, false, va_arg(*args, unsigned)); break;
    case 's': {
        const char *text = va_arg(*args, const char *);
        // With a precision, text needs no terminator within that many bytes. A negative one from
        // '*' counts as none.
        size_t n = c->precision < 0 ? strlen(text) : strnlen(text, (size_t)c->precision);
        out_plain(o, text, n);
        break;
    }
    default: out_char(o, '%'); break; // "%%"
    }
}

void out_vformat_plain(out_buf_t *o, const char *format, va_list args)
{
    va_list rest;
    // The copy gives an object whose address has the type va_list *; a va_list parameter may have
    // decayed to a pointer.
    va_copy(rest, args);
    for (const char *at = format; *at;) {
        const char *plain = strchr(at, '%');
        size_t n = plain ? (size_t)(plain - at) : strlen(at);
        out_bytes(o, at, n);
        at += n;
        if (!*at)
            break;
        at++;
        conversion_t c = read_conversion(&at, &rest);
        out_conversion(o, &c, &rest);
    }
    va_end(rest);
}

/* ------------------------------------------------------------- terminals */

static bool stdout_terminal, stderr_terminal;

void set_terminal_streams(bool out, bool err)
{
    stdout_terminal = out;
    stderr_terminal = err;
}

bool stderr_is_terminal(void)
{
    return stderr_terminal;
}

void out_file_bytes(out_buf_t *o, const char *bytes, size_t n)
{
    if (stdout_terminal)
        out_plain(o, bytes, n);
    else
        out_bytes(o, bytes, n);
}

void out_file_lines(out_buf_t *o, const char *text, size_t n)
{
    if (!stdout_terminal) {
        out_bytes(o, text, n);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        uint8_t c = (uint8_t)text[i];
        // Line ends keep the text's lines, and backslashes stay single, so here an escape can look
        // the same as text that was already in the file.
        if (c == '\n' || c == '\\')
            out_char(o, (char)c);
        else
            out_commit(o, put_plain_byte(out_reserve(o, PLAIN_ESCAPE_MAX), c));
    }
}

/* ------------------------------------------------------------------ HTML */

// Characters that change the direction of the text after them: a name
// holding one could show the page's text in another order than it has.
static bool is_bidi_control(uint32_t code_point)
{
    return (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069);
}

// Both kinds of quote are replaced, so the result also fits inside a quoted attribute. Control
// characters, line ends included, become visible escapes.
static void out_html_ascii(out_buf_t *o, uint8_t c)
{
    switch (c) {
    case '&': out_text(o, "&amp;"); break;
    case '<': out_text(o, "&lt;"); break;
    case '>': out_text(o, "&gt;"); break;
    case '"': out_text(o, "&quot;"); break;
    case '\'': out_text(o, "&#39;"); break;
    default: out_commit(o, put_plain_byte(out_reserve(o, PLAIN_ESCAPE_MAX), c)); break;
    }
}

void out_html_bytes(out_buf_t *o, const char *bytes, size_t n)
{
    const uint8_t *p = (const uint8_t *)bytes;
    for (size_t at = 0; at < n;) {
        uint32_t code_point;
        size_t length = utf8_sequence(p + at, n - at, &code_point);
        if (length == 1) {
            out_html_ascii(o, p[at]);
        } else if (length == 0 || code_point < 0xA0 || is_bidi_control(code_point)) {
            // U+0080 to U+009F are control characters too.
            length = length == 0 ? 1 : length;
            // An invalid byte is escaped alone and decoding resumes at the next one; a control or
            // direction character has each of its bytes escaped.
            out_plain(o, bytes + at, length);
        } else {
            out_bytes(o, p + at, length);
        }
        at += length;
    }
}

/* ------------------------------------------------------------------ JSON */

// An ASCII character as a JSON string holds it.
static char *put_json_ascii(char *p, uint8_t c)
{
    switch (c) {
    case '"': return PUT_LITERAL(p, "\\\"");
    case '\\': return PUT_LITERAL(p, "\\\\");
    case '\b': return PUT_LITERAL(p, "\\b");
    case '\f': return PUT_LITERAL(p, "\\f");
    case '\n': return PUT_LITERAL(p, "\\n");
    case '\r': return PUT_LITERAL(p, "\\r");
    case '\t': return PUT_LITERAL(p, "\\t");
    default: break;
    }
    if (c < 0x20)
        return put_hex(PUT_LITERAL(p, "\\u"), c, 4);
    *p++ = (char)c;
    return p;
}

// A byte outside any UTF-8 sequence, as the character of the same value
// (U+0080 to U+00FF) in UTF-8.
static char *put_byte_as_character(char *p, uint8_t c)
{
    *p++ = (char)(0xC0 | c >> 6);
    *p++ = (char)(0x80 | (c & 0x3F));
    return p;
}

// Returns false once a byte had to be replaced, since the string then no longer tells the bytes
// apart: a lone E9 and the valid pair C3 A9 both come out as C3 A9.
bool out_json_string(out_buf_t *o, const uint8_t *bytes, size_t n)
{
    bool exact = true;
    out_char(o, '"');
    for (size_t i = 0; i < n;) {
        char *p = out_reserve(o, 6);
        uint32_t code_point;
        size_t length = utf8_sequence(bytes + i, n - i, &code_point);
        if (length == 0) {
            p = put_byte_as_character(p, bytes[i]);
            exact = false;
            length = 1;
        } else if (length == 1) {
            p = put_json_ascii(p, bytes[i]);
        } else {
            p = put_bytes(p, (const char *)bytes + i, length);
        }
        out_commit(o, p);
        i += length;
    }
    out_char(o, '"');
    return exact;
}
