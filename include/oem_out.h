// The output writer every report goes through: a buffer that appends text
// and numbers and leaves in one fwrite when it is full or when the report
// is done. A writer with a sink flushes into that stream; a writer without
// one grows in memory, for text that is checked before it is printed.
//
// Appending is inline and formats numbers by hand: a report is mostly
// short lines of small numbers, and printf costs ten times as much.
#ifndef OEM_OUT_H
#define OEM_OUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct _out_buf_t {
    char *data;
    size_t len;
    size_t cap;
    FILE *sink; // NULL: grow in memory
    int error;  // errno of the first write to the sink that failed, 0 for none
} out_buf_t;

#define OUT_MAX_PIECE 256 // the most one inline append reserves at a time

// The writer of standard output, shared by every report of the run.
out_buf_t *out_report(void);

// An empty in-memory writer; out_release() frees what it grew.
out_buf_t out_memory(void);
void out_release(out_buf_t *o);

// Writes what the buffer holds to its sink and empties it; nothing for an
// in-memory writer.
void out_flush(out_buf_t *o);

// Makes room for n more bytes: a sink's buffer is flushed, memory grows.
void out_make_room(out_buf_t *o, size_t n);

// Any number of bytes, in order, however many the buffer holds.
void out_bytes(out_buf_t *o, const void *bytes, size_t n);

// The place of the next n bytes (n at most OUT_MAX_PIECE for a sink);
// out_commit() takes what was written up to `end`.
static inline char *out_reserve(out_buf_t *o, size_t n)
{
    if (o->cap - o->len < n)
        out_make_room(o, n);
    return o->data + o->len;
}

static inline void out_commit(out_buf_t *o, char *end)
{
    o->len = (size_t)(end - o->data);
}

static inline char *put_bytes(char *p, const char *text, size_t n)
{
    memcpy(p, text, n);
    return p + n;
}

// A string literal's bytes, without its NUL.
#define PUT_LITERAL(p, text) put_bytes(p, text, sizeof(text) - 1)

// Unsigned decimal, as "%u" (and "%d" of any value below 2^31). A constant
// expression, so that tables made at compile time write numbers with it.
static constexpr char *put_dec(char *p, uint32_t value)
{
    if (value < 10) {
        *p++ = (char)('0' + value);
        return p;
    }
    char digits[10] = {};
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        *p++ = digits[--count];
    return p;
}

// Lower-case hexadecimal with at least `min_digits` digits, as "%0*x".
static constexpr char *put_hex(char *p, uint32_t value, int min_digits)
{
    constexpr const char *hex_digit = "0123456789abcdef";
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        digits++;
    if (digits < min_digits)
        digits = min_digits;
    for (int k = digits - 1; k >= 0; k--)
        *p++ = hex_digit[(value >> (4 * k)) & 0xF];
    return p;
}

static inline void out_text(out_buf_t *o, const char *text)
{
    size_t n = strlen(text);
    if (n > OUT_MAX_PIECE) {
        out_bytes(o, text, n);
        return;
    }
    out_commit(o, put_bytes(out_reserve(o, n), text, n));
}

static inline void out_char(out_buf_t *o, char c)
{
    char *p = out_reserve(o, 1);
    *p++ = c;
    out_commit(o, p);
}

static inline void out_dec(out_buf_t *o, uint32_t value)
{
    out_commit(o, put_dec(out_reserve(o, 10), value));
}

// Signed decimal, as "%d".
static inline void out_int(out_buf_t *o, int32_t value)
{
    char *p = out_reserve(o, 11);
    if (value < 0)
        *p++ = '-';
    out_commit(o, put_dec(p, value < 0 ? 0u - (uint32_t)value : (uint32_t)value));
}

// As "%x" and "%08x".
static inline void out_hex(out_buf_t *o, uint32_t value)
{
    out_commit(o, put_hex(out_reserve(o, 8), value, 1));
}

static inline void out_hex08(out_buf_t *o, uint32_t value)
{
    out_commit(o, put_hex(out_reserve(o, 8), value, 8));
}

#endif
