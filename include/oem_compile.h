// The board configuration compiler on a scratch state: text held in memory
// becomes image bytes without touching the run's own state and without a
// temporary file.
#ifndef OEM_COMPILE_H
#define OEM_COMPILE_H

#include <stddef.h>
#include <stdint.h>

#include "oem_image.h"

// A compile error: the message the command line prints for it, the table
// it concerns and where in the text it lies. `line` is the line of the
// file that caused it (which may be earlier than the line the message
// names: a key misspelt before the line that finds a base missing), with
// the byte columns of the word at fault and the offset of the line's first
// byte in the text; a hint on a line of its own, where one helps.
typedef struct _compile_error_t {
    uint32_t line;          // 0: the error has no place (an empty board)
    uint32_t column_first;  // 1-based, 0 when no word is at fault
    uint32_t column_last;
    uint32_t line_start;    // offset of the line in the text
    int32_t table;          // index of the table it concerns, -1 for none
    char message[2304];     // room for the longest line a message can quote
    uint32_t note_line;     // the line the note speaks of, 0 for no note
    char note[256];
} compile_error_t;

// The longest line the compiler reads as one, its line feed included.
#define COMPILE_LINE_MAX 2047

#define COMPILED_IMAGE_MAX (IMAGE_BLOCK_LEN + IMAGE_TAIL_MAX)

// Compiles `len` bytes of board configuration text, as --input= followed
// by --output= would, into `image` (COMPILED_IMAGE_MAX bytes) and its
// length. False with `error` filled when the text does not compile.
bool oem_compile_text(const char *text, size_t len, uint8_t *image, uint32_t *image_len,
                      compile_error_t *error);

// The same with the checks of a board configuration, as --check runs them
// on --input=: their findings in `findings` (which the caller lets go),
// those of the lines read when the text does not compile.
struct _check_findings_t; // oem_check.h
bool oem_compile_text_checked(const char *text, size_t len, uint8_t *image, uint32_t *image_len,
                              compile_error_t *error, struct _check_findings_t *findings);

#endif
