// Helpers shared by the driver and the backend: checksums, text scanning,
// number parsing and the fatal-error path.
#ifndef OEM_COMMON_H
#define OEM_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "iot_oem.h"

// The OEM configuration block, defined by the driver.
extern iot_oem_cfg_t oemcfg;

uint32_t iot_getcrc32_update(uint32_t init_vect, const uint8_t *pbyData, uint32_t stLength);
uint32_t iot_getcrc32(const uint8_t *pbyData, uint32_t stLength);
uint8_t iot_getcrc8(const uint8_t *pbyData, uint32_t stLength);

// Prints the message and one line feed on standard error and ends the
// process with status 1. On a terminal the bytes of each %s argument are
// shown by the plain-text rule (oem_escape.h); the format's own text, line
// feeds included, stays as it is.
[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The same for a message made elsewhere, printed as it is: whoever made
// it showed its quoted bytes as they must be shown.
[[noreturn]] void die_message(const char *message);

int oem_atoi(const char *s);
// The value of a hexadecimal digit of either case, or -1.
int hex_digit_value(char c);
// The six characters of the space class of the default locale.
inline bool is_whitespace_char(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_whitespace(const char *text);
void chomp_trailing_whitespace(char *buf);
bool starts_with(const char *str, const char *prefix);
size_t iot_strlen(const char *s);

// The standard decimal conversion (strtoll in base 10): white space and a
// sign may come first, digits run up to the first other character, none
// give 0, and a value out of range gives the nearest one in range. Read in
// 64 bits everywhere, so that a value means the same wherever a board is
// built.
inline long long oem_decimal_value(const char *s)
{
    while (is_whitespace_char(*s))
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    // The magnitude the result can hold: 2^63 - 1, or 2^63 below zero.
    const unsigned long long limit = negative ? 1ull << 63 : (1ull << 63) - 1;
    unsigned long long value = 0;
    bool overflow = false;
    // Eighteen digits always fit; only a longer number is watched.
    int digits = 0;
    for (; *s >= '0' && *s <= '9' && digits < 18; s++, digits++)
        value = value * 10 + (unsigned)(*s - '0');
    for (; *s >= '0' && *s <= '9'; s++) {
        unsigned digit = (unsigned)(*s - '0');
        if (value > (limit - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    if (overflow)
        value = limit;
    // Negated in unsigned arithmetic, so that 2^63 becomes the lowest value.
    return negative ? (long long)(0 - value) : (long long)value;
}

#ifdef OEM_TOOL_FUZZING
#include <setjmp.h>
// Fuzz harnesses set this before each input: a fatal error jumps back to it
// instead of ending the process.
extern jmp_buf oem_fatal_return;
#endif

#endif
