// The canonical layout of a board configuration, and the proof that it
// changes nothing the compiler makes of the text: the laid-out text is
// compiled beside the original, and a line whose layout would change the
// image stays as it was. docs/formatting.md describes the layout.
#ifndef OEM_FMT_H
#define OEM_FMT_H

#include <stddef.h>
#include <stdint.h>

#include "oem_out.h"

// Appends to `out` (an in-memory writer) the `len` bytes of `text` in the
// canonical layout. When the text compiles, every line whose new layout
// would change the image or stop the compile is copied as it was; of a
// text that does not compile, only the lines whose words the layout
// leaves as they are get the new layout. A line the compiler reads in
// pieces (or would, laid out) and a line with a NUL byte are copied too.
// Reads nothing but its arguments, writes nothing but `out`.
void oem_fmt_text(const char *text, size_t len, out_buf_t *out);

// The 1-based number of the first line of `a` that is not also the same
// line of `b` (lines end after a line feed), 0 when the two are equal.
uint32_t oem_fmt_first_difference(const char *a, size_t a_len, const char *b, size_t b_len);

#endif
