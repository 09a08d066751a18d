// Untrusted bytes as HTML text.
#include "oem_pinmap_html.h"

// Continuation bytes have the bit form 10xxxxxx, so only the top two bits are compared.
static bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The lead byte gives the length; the ranges of the second byte keep out
// overlong forms, surrogates and anything past U+10FFFF. U+0080 to U+009F
// are control characters and are escaped like the ASCII ones.
size_t utf8_sequence_len(const unsigned char *p, size_t n)
{
    // Read before n is looked at, so the caller must pass at least one byte.
    unsigned char c = p[0];
    size_t len;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        if (c == 0xC2)
            low = 0xA0;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first so that p[1] is not read past the end; a sequence cut short
    // gives 0.
    if (n < len || p[1] < low || p[1] > high)
        return 0;
    // Starts at 2 because the range test has already covered the second byte.
    for (size_t i = 2; i < len; i++)
        if (!is_continuation(p[i]))
            return 0;
    return len;
}

static void out_escaped_byte(out_buf_t *o, unsigned char c)
{
    static const char hex_digit[] = "0123456789abcdef";
    char *p = out_reserve(o, 4);
    *p++ = '\\';
    *p++ = 'x';
    *p++ = hex_digit[c >> 4];
    *p++ = hex_digit[c & 15];
    out_commit(o, p);
}

void out_html_bytes(out_buf_t *o, const char *bytes, size_t n)
{
    // Plain char may be signed; as unsigned values, bytes from 0x80 up compare and shift
    // correctly.
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t at = 0; at < n;) {
        unsigned char c = p[at];
        size_t len;
        switch (c) {
        case '&': out_text(o, "&amp;"); break;
        case '<': out_text(o, "&lt;"); break;
        case '>': out_text(o, "&gt;"); break;
        case '"': out_text(o, "&quot;"); break;
        case '\'': out_text(o, "&#39;"); break;
        // Doubled so that a backslash in the input can't be mistaken for the start of an escape
        // such as \x0a.
        case '\\': out_text(o, "\\\\"); break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out_char(o, (char)c);
            } else if ((len = utf8_sequence_len(p + at, n - at)) != 0) {
                out_bytes(o, p + at, len);
                at += len;
                // Skips the at++ below, as at has already moved past the whole sequence.
                continue;
            } else {
                // Only one byte is escaped before the scan resumes, so E2 82 41 comes out as
                // \xe2\x82A and the valid A survives.
                out_escaped_byte(o, c);
            }
        }
        at++;
    }
}
