// How bytes from files and images are shown. One function recognises
// UTF-8; one plain-text rule makes any bytes one line of printable ASCII
// (findings, messages, comments, warnings); the HTML text and the JSON
// strings are built on the two.
#ifndef OEM_ESCAPE_H
#define OEM_ESCAPE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "oem_out.h"

/* ----------------------------------------------------------------- UTF-8 */

// The length of the valid UTF-8 sequence at `p` (`left` bytes available,
// at least 1) and the code point it encodes; 0 when none starts there.
// Overlong forms, surrogates and values above U+10FFFF are not valid.
size_t utf8_sequence(const uint8_t *p, size_t left, uint32_t *code_point);

/* ------------------------------------------------------------ plain text */

#define PLAIN_ESCAPE_MAX 4 // "\xNN", the longest form of one byte

// 0x20 to 0x7E.
bool is_printable_ascii(uint8_t c);

// One byte by the plain-text rule: printable ASCII (0x20 to 0x7E) as it
// is but the backslash, which is \\; tab, line feed and carriage return
// as \t, \n and \r; every other byte, 0x80 and above included, as \x and
// two lower-case hexadecimal digits.
char *put_plain_byte(char *p, uint8_t c);

// `n` bytes by the rule.
void out_plain(out_buf_t *o, const char *bytes, size_t n);

// The text by the rule in at most `room` bytes (at least 8): escapes are
// taken whole while more than one escape and "..." are left, and "..."
// stands for the bytes that did not fit. Returns the end.
char *put_plain_cut(char *p, size_t room, const char *text);

// printf into `o`, with the bytes of every %s argument by the rule (after
// its precision, if any, has cut it). The conversions are those of the
// program's messages: d, u and x with a width and the 0 flag, s with a
// precision, * for either count, and %%.
void out_vformat_plain(out_buf_t *o, const char *format, va_list args);

/* ------------------------------------------------------------- terminals */

// Which of standard output and standard error are terminals: the driver
// looks once at start; until then neither is. Control bytes from a file
// could move a terminal's cursor or forge lines there.
void set_terminal_streams(bool out, bool err);
bool stderr_is_terminal(void);

// Bytes from a file or an image in a line of standard output: by the
// plain-text rule on a terminal, as they are anywhere else.
void out_file_bytes(out_buf_t *o, const char *bytes, size_t n);

// Lines the program wrote that may hold bytes from a file: on a terminal
// every byte by the rule but the line feeds and the backslashes, which are
// the lines' own (a comment's escapes); anywhere else all bytes as they are.
void out_file_lines(out_buf_t *o, const char *text, size_t n);

/* ------------------------------------------------------------------ HTML */

// `n` bytes as HTML text that is valid UTF-8 and cannot end an element or
// an attribute: & < > " ' as character references; valid UTF-8 from
// U+00A0 on as it is, but the bidirectional controls U+202A to U+202E and
// U+2066 to U+2069; every other byte, those controls' bytes included, by
// the plain-text rule.
void out_html_bytes(out_buf_t *o, const char *bytes, size_t n);

/* ------------------------------------------------------------------ JSON */

// `n` bytes as a quoted JSON string: valid UTF-8 as it is; the quote, the
// backslash and the control characters escaped, with the short forms where
// JSON has them; a byte outside any sequence as the character of the same
// value (U+0080 to U+00FF). False when such a byte occurred.
bool out_json_string(out_buf_t *o, const uint8_t *bytes, size_t n);

#endif
