// A chip profile: what the part a board is built on has. How many cores,
// which GPIOs its package brings out, which of them are input-only or
// reserved (and why), and per category the instances it has. Read from a
// small text file of keyed lines; the checks of a board and of an image
// compare the tables with it.
#ifndef OEM_CHIP_H
#define OEM_CHIP_H

#include <stddef.h>
#include <stdint.h>

#include "oem_resource_map.h"

// GPIO numbers a pin line can name: 0 to 127.
#define CHIP_GPIOS 128
// Reason words of reserved pins, and the bytes of the longest one.
#define CHIP_REASONS_MAX 8
#define CHIP_REASON_MAX 15
// The largest profile read: far more than any part needs, and a bound on
// what a mistaken file name costs.
#define CHIP_PROFILE_MAX 65536

// What the profile says of one GPIO, as bits.
enum { CHIP_PIN_PRESENT = 1, CHIP_PIN_INPUT_ONLY = 2, CHIP_PIN_RESERVED = 4 };

typedef struct _chip_profile_t {
    uint8_t cores;                   // cores 0 to cores - 1 exist
    uint8_t pin[CHIP_GPIOS];         // CHIP_PIN_* bits
    uint8_t reason[CHIP_GPIOS];      // a reserved pin's index into `reasons`
    uint32_t instances[CATEGORY_COUNT]; // bit n: the part has instance n
    uint16_t listed;                 // bit c: a line gives category c's instances
    uint8_t reason_count;
    char reasons[CHIP_REASONS_MAX][CHIP_REASON_MAX + 1];
} chip_profile_t;

// Every error a profile can have, once: its enumerator.
#define CHIP_ERRORS(X)                                                            \
    X(CHIP_ERR_TOO_LARGE) X(CHIP_ERR_LONG_LINE) X(CHIP_ERR_UNKNOWN_WORD)          \
    X(CHIP_ERR_GIVEN_AGAIN) X(CHIP_ERR_NO_VALUE) X(CHIP_ERR_EXTRA_WORD)           \
    X(CHIP_ERR_CORES) X(CHIP_ERR_PIN) X(CHIP_ERR_BACKWARDS) X(CHIP_ERR_NOT_LISTED) \
    X(CHIP_ERR_REASON) X(CHIP_ERR_REASONS_FULL) X(CHIP_ERR_RESERVED_AGAIN)        \
    X(CHIP_ERR_INSTANCE) X(CHIP_ERR_NONE_ALONE) X(CHIP_ERR_NO_CORES)              \
    X(CHIP_ERR_NO_GPIOS)

#define CHIP_ERROR_ENUMERATOR(id) id,
typedef enum { CHIP_ERRORS(CHIP_ERROR_ENUMERATOR) CHIP_ERROR_COUNT } chip_error_kind_t;
#undef CHIP_ERROR_ENUMERATOR

// A profile's error: its place and what its message needs; the text is
// made when it is printed.
typedef struct _chip_error_t {
    uint32_t line;      // 0: the profile as a whole
    uint32_t offset;    // in the text, of the word it points at
    uint32_t length;    // bytes of that word, 0 for none
    uint32_t note_line; // the line a word was first given on, 0 for none
    uint32_t number;    // a GPIO, or the bytes of a line or of the profile
    uint8_t kind;       // chip_error_kind_t
    uint8_t key;        // the line's key: CHIP_KEY_*, or CHIP_KEYS + category
} chip_error_t;

// The words a line starts with, other than a category's keyword.
typedef enum {
    CHIP_KEY_CORES = 0,
    CHIP_KEY_GPIOS,
    CHIP_KEY_INPUT_ONLY,
    CHIP_KEY_RESERVED,
    CHIP_KEYS
} chip_key_t;

// Reads `len` bytes of profile text into `profile`. False at the first
// error, with `error` filled.
bool chip_profile_read(const char *text, size_t len, chip_profile_t *profile,
                       chip_error_t *error);

// The message of an error of `text`, and its note: false when it has none.
void chip_error_message(const char *text, const chip_error_t *e, char *out, size_t size);
bool chip_error_note(const char *text, const chip_error_t *e, char *out, size_t size);

// The highest instance number a board can name of a category, by an
// allotment or by a signal word (ledc's outputs go on past its entries).
uint8_t chip_instance_highest(uint8_t category);

// "0-2 5", the numbers n below `count` for which in[n] holds.
void chip_numbers_text(const bool *in, unsigned count, char *out, size_t size);

#endif
