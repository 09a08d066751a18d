// The board configuration compiler on a scratch state: text held in memory
// becomes image bytes without touching the run's own state and without a
// temporary file.
#ifndef OEM_COMPILE_H
#define OEM_COMPILE_H

#include <stddef.h>
#include <stdint.h>

#include "oem_image.h"

// The reader gives at most this many bytes as one line: a longer line of
// the file is read in pieces, each piece a line of its own.
#define CONFIG_LINE_MAX 2047

// A compile error: the line and table it concerns and the message the
// command line would print for it.
typedef struct _compile_error_t {
    uint32_t line;
    int32_t table; // index of the table it concerns, -1 for none
    char message[2304]; // room for the longest line a message can quote
    uint32_t column_first, column_last; // 1-based bytes of the word on `line`, 0 for none
    uint32_t note_line; // the line of the note, 0 for none
    char note[256];     // a hint, empty for none
} compile_error_t;

#define COMPILED_IMAGE_MAX (IMAGE_BLOCK_LEN + IMAGE_TAIL_MAX)

// Compiles `len` bytes of board configuration text, as --input= followed
// by --output= would, into `image` (COMPILED_IMAGE_MAX bytes) and its
// length. False with `error` filled when the text does not compile.
bool oem_compile_text(const char *text, size_t len, uint8_t *image, uint32_t *image_len,
                      compile_error_t *error);

#endif
