// What the checks' findings share between making and printing them: the
// escapes that keep a finding one readable line, and the values each
// check lays out in check_finding_t.value.
#ifndef OEM_DIAG_H
#define OEM_DIAG_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "oem_check.h"
#include "oem_out.h"

// A tab, carriage return or backslash as \t, \r, \\; any other byte below
// 0x20 or from 0x7F on as \xNN. Returns the end; at most 4 bytes.
char *put_escaped_byte(char *p, unsigned char c);

// How many bytes put_escaped_byte() writes for `c`.
int escaped_width(unsigned char c);

// `len` bytes as a quoted word, escaped, cut with "..." where it does not fit.
void escape_word(char *dst, size_t size, const char *src, size_t len);

// A file name, whole, escaped.
void out_escaped(out_buf_t *o, const char *text);

// The three ways ignored-line finds a line (its value[0]): indented with a
// tab under general or rc_hdr, or under a peripheral; words after the last
// one read.
enum { IGNORED_TAB_KEY = 0, IGNORED_TAB_WORD, IGNORED_EXTRA };

// Values of checks whose message names a 32-bit number.
static inline void put_value32(uint8_t *value, uint32_t v)
{
    memcpy(value, &v, 4);
}

static inline uint32_t value32(const uint8_t *value)
{
    uint32_t v;
    memcpy(&v, value, 4);
    return v;
}

// The severity's word, as findings print it.
const char *severity_word(uint8_t check);

#endif
