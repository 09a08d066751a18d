// Text that the pin map takes from the image or the command line (the
// file name, the vendor code) may hold any bytes; these helpers write it
// into the page as HTML text that is valid UTF-8 and cannot end an
// element or an attribute.
#ifndef OEM_PINMAP_HTML_H
#define OEM_PINMAP_HTML_H

#include <stddef.h>

#include "oem_out.h"

// `n` bytes as HTML text: & < > " ' as character references, well-formed
// UTF-8 as it is, the backslash as \\ and every other byte (control
// characters, bytes that are no UTF-8, DEL) as \xNN.
void out_html_bytes(out_buf_t *o, const char *bytes, size_t n);

// The length of the well-formed UTF-8 sequence at `p` (at most `n` bytes
// available) of a character from U+00A0 on, or 0.
size_t utf8_sequence_len(const unsigned char *p, size_t n);

#endif
