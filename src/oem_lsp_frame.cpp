// Content-Length framing. Header lines may end in CR LF or LF; only
// Content-Length is read, other headers are passed over.
#include "oem_lsp_frame.h"

#include <string.h>

#define HEADER_LINE_MAX 1024 // longer header lines are read in part

static const char length_name[] = "content-length:";

static char lower(int c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : (char)c;
}

// One header line without its end, cut to the buffer; false at the end of
// the stream before any byte of it.
static bool read_header_line(FILE *in, char *line, size_t *len)
{
    int c;
    size_t n = 0;
    bool any = false;
    while ((c = getc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (n < HEADER_LINE_MAX - 1)
            line[n++] = (char)c;
    }
    if (n > 0 && line[n - 1] == '\r')
        n--;
    line[n] = '\0';
    *len = n;
    return any;
}

// The header's value: digits with spaces around them. Values past the
// limit read as one byte more than it; false for anything else.
static bool length_value(const char *s, size_t *value)
{
    while (*s == ' ' || *s == '\t')
        s++;
    size_t v = 0;
    const char *digits = s;
    for (; *s >= '0' && *s <= '9'; s++)
        v = v > LSP_MESSAGE_MAX ? v : v * 10 + (size_t)(*s - '0');
    if (s == digits)
        return false;
    while (*s == ' ' || *s == '\t')
        s++;
    *value = v > LSP_MESSAGE_MAX ? LSP_MESSAGE_MAX + 1 : v;
    return *s == '\0';
}

static bool is_length_header(const char *line)
{
    for (size_t k = 0; k < sizeof length_name - 1; k++)
        if (lower((unsigned char)line[k]) != length_name[k])
            return false;
    return true;
}

// Skips to just past the next "Content-Length:". The name's first letter
// occurs in it only once, so a mismatch restarts the match at most one
// byte back.
static bool skip_to_length_header(FILE *in)
{
    size_t matched = 0;
    int c;
    while ((c = getc(in)) != EOF) {
        char l = lower(c);
        if (l == length_name[matched])
            matched++;
        else
            matched = l == length_name[0] ? 1 : 0;
        if (matched == sizeof length_name - 1)
            return true;
    }
    return false;
}

static frame_result_t read_body(FILE *in, out_buf_t *body, size_t length)
{
    body->len = 0;
    out_make_room(body, length + 1);
    size_t got = fread(body->data, 1, length, in);
    body->len = got;
    body->data[got] = '\0';
    return got == length ? FRAME_MESSAGE : FRAME_CUT;
}

frame_result_t frame_read(frame_reader_t *r, out_buf_t *body, size_t *length)
{
    char line[HEADER_LINE_MAX];
    size_t len;
    bool have_length = false, bad = false, any_header = false;
    *length = 0;
    if (r->lost) {
        if (!skip_to_length_header(r->in))
            return FRAME_END;
        r->lost = false;
        read_header_line(r->in, line, &len);
        have_length = length_value(line, length);
        bad = !have_length;
        any_header = true;
    }
    for (;;) {
        if (!read_header_line(r->in, line, &len))
            return FRAME_END;
        if (len == 0) {
            if (any_header)
                break;
            continue; // blank lines between messages
        }
        any_header = true;
        if (is_length_header(line)) {
            have_length = length_value(line + sizeof length_name - 1, length);
            bad = bad || !have_length;
        }
    }
    if (!have_length || bad || *length > LSP_MESSAGE_MAX) {
        r->lost = true;
        return have_length && !bad ? FRAME_TOO_LARGE : FRAME_NO_LENGTH;
    }
    return read_body(r->in, body, *length);
}

void frame_write(FILE *out, const char *body, size_t len)
{
    fprintf(out, "Content-Length: %zu\r\n\r\n", len);
    fwrite(body, 1, len, out);
    fflush(out);
}
