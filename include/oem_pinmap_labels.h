// The short texts of the pin map, written in place the way the output
// writer's put_* helpers write: byte values in decimal, instance names
// ("uart0"), signal labels ("uart0 tx") and matrix numbers with their
// enumerator names. Each returns the end of what it wrote.
//
// The page is mostly such pieces, so the common ones are copies of
// constant tables that the compiler fills: a byte's digits, an instance's
// name. A copy may write a few bytes past the text it returns the end of;
// the caller's piece has room for them.
#ifndef OEM_PINMAP_LABELS_H
#define OEM_PINMAP_LABELS_H

#include <stdint.h>
#include <string.h>

#include "oem_out.h"
#include "oem_pinmap_model.h"
#include "oem_resource_map.h"


#define ARROW_IN "\xe2\x86\x90 "   // a left arrow: an input signal
#define ARROW_OUT "\xe2\x86\x92 "  // a right arrow: an output signal
#define ARROW_BOTH "\xe2\x86\x94 " // both directions of one signal
#define ARROW_EXTRA_BYTES 2        // bytes of an arrow beyond the one character
#define DASH "\xe2\x80\x93"        // an en dash: no value

typedef struct _byte_digits_t {
    char text[256][4];
    uint8_t len[256];
} byte_digits_t;

constexpr byte_digits_t make_byte_digits()
{
    byte_digits_t d = {};
    for (int v = 0; v < 256; v++)
        d.len[v] = (uint8_t)(put_dec(d.text[v], (uint32_t)v) - d.text[v]);
    return d;
}

inline constexpr byte_digits_t pinmap_byte_digits = make_byte_digits();

// A byte in decimal; writes four bytes.
static inline char *put_byte(char *p, uint8_t value)
{
    memcpy(p, pinmap_byte_digits.text[value], 4);
    return p + pinmap_byte_digits.len[value];
}

static inline char *put_byte_or_dash(char *p, uint8_t value)
{
    return value == PINMAP_NONE ? PUT_LITERAL(p, DASH) : put_byte(p, value);
}

// Instances are the entries of uart..wdg and the devices of signal words.
#define INSTANCE_NAME_MAX 16 // "spinlock15" and room for the copy
#define INSTANCE_NUMBERS 32  // more than any category has

typedef struct _instance_names_t {
    char text[CATEGORY_COUNT][INSTANCE_NUMBERS][INSTANCE_NAME_MAX];
    uint8_t len[CATEGORY_COUNT][INSTANCE_NUMBERS];
} instance_names_t;

constexpr instance_names_t make_instance_names()
{
    instance_names_t names = {};
    for (int c = 0; c < CATEGORY_COUNT; c++) {
        const char *word = oem_category_map[c].keyword;
        for (int n = 0; n < INSTANCE_NUMBERS; n++) {
            int at = 0;
            while (word[at]) {
                names.text[c][n][at] = word[at];
                at++;
            }
            char *end = put_dec(names.text[c][n] + at, (uint32_t)n);
            names.len[c][n] = (uint8_t)(end - names.text[c][n]);
        }
    }
    return names;
}

inline constexpr instance_names_t pinmap_instance_names = make_instance_names();

constexpr bool instance_numbers_fit()
{
    for (int c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++)
        if (oem_category_map[c].entries > INSTANCE_NUMBERS)
            return false;
    return SIGNAL_DEVICES <= INSTANCE_NUMBERS;
}
static_assert(instance_numbers_fit(), "every instance number has a name");

// "uart0": the category's keyword and the device number; writes
// INSTANCE_NAME_MAX bytes.
static inline char *put_instance(char *p, uint8_t category, uint8_t number)
{
    memcpy(p, pinmap_instance_names.text[category][number], INSTANCE_NAME_MAX);
    return p + pinmap_instance_names.len[category][number];
}

// The enumerator names of the matrix numbers, each in a block of the same
// size so that it is copied without measuring it.
#define MATRIX_NAME_MAX 40 // "GPIO_MTX_RFPLC_WAFE_DIQ_TX_B10_OUT" and room for the copy

typedef struct _matrix_names_t {
    char in[GPIO_MTX_SIGNAL_IN_MAX][MATRIX_NAME_MAX];
    char out[GPIO_MTX_SIGNAL_OUT_MAX][MATRIX_NAME_MAX];
    uint8_t in_len[GPIO_MTX_SIGNAL_IN_MAX];
    uint8_t out_len[GPIO_MTX_SIGNAL_OUT_MAX];
} matrix_names_t;

constexpr uint8_t copy_name(char *to, const char *name)
{
    uint8_t n = 0;
    for (; name[n]; n++)
        to[n] = name[n];
    return n;
}

#define PINMAP_MATRIX_NAME(name) #name,
inline constexpr const char *pinmap_matrix_in_names[] = {GPIO_MTX_SIGNALS_IN(PINMAP_MATRIX_NAME)};
inline constexpr const char *pinmap_matrix_out_names[] = {
    GPIO_MTX_SIGNALS_OUT(PINMAP_MATRIX_NAME)};
#undef PINMAP_MATRIX_NAME

constexpr matrix_names_t make_matrix_names()
{
    matrix_names_t m = {};
    for (int id = 0; id < GPIO_MTX_SIGNAL_IN_MAX; id++)
        m.in_len[id] = copy_name(m.in[id], pinmap_matrix_in_names[id]);
    for (int id = 0; id < GPIO_MTX_SIGNAL_OUT_MAX; id++)
        m.out_len[id] = copy_name(m.out[id], pinmap_matrix_out_names[id]);
    return m;
}

inline constexpr matrix_names_t pinmap_matrix_names = make_matrix_names();

// "uart0 tx" for a matrix number a signal word gives; else the number's
// enumerator name without its common prefix, or "input 200" past the
// enumeration.
char *put_signal_label(char *p, uint8_t id, bool input);

// "24 GPIO_MTX_I2C0_SDA_IN", or a dash for none.
char *put_matrix_number(char *p, uint8_t id, bool input);

// The slot's input and output are the two directions of one signal.
bool pin_has_one_signal(const iot_pin_cfg_v1_t *b);

// "in", "out", "in+out", or a dash; writes 8 bytes.
char *put_direction(char *p, const iot_pin_cfg_v1_t *b);

#endif
