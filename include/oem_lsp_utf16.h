// Columns as the protocol counts them: UTF-16 code units of a line's
// UTF-8 text.
#ifndef OEM_LSP_UTF16_H
#define OEM_LSP_UTF16_H

#include <stddef.h>
#include <stdint.h>

// UTF-16 code units of the first `bytes` bytes of a line's text: well-formed
// UTF-8 counts per character (two units above U+FFFF), every other byte as
// one unit, as a replacement character would.
uint32_t utf16_units(const char *text, size_t bytes);

// The byte offset within a line's text (`len` bytes) of a UTF-16 column;
// a column inside a character gives its start, one past the end the end.
uint32_t utf16_to_byte(const char *text, size_t len, uint32_t column);

#endif
