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
    // One comparison rules out every byte above the space; below it, a
    // bit for each of \t \n \v \f \r and the space.
    unsigned char u = (unsigned char)c;
    return u <= ' ' && ((0x100003E00ull >> u) & 1) != 0;
}
bool is_whitespace(const char *text);
void chomp_trailing_whitespace(char *buf);
// The same for `len` bytes of text: it ends in a NUL after what remains,
// whose length it returns.
inline size_t chomp_trailing_whitespace(char *buf, size_t len)
{
    while (len > 0 && is_whitespace_char(buf[len - 1]))
        len--;
    buf[len] = '\0';
    return len;
}
bool starts_with(const char *str, const char *prefix);
size_t iot_strlen(const char *s);

// The value of a long run of decimal digits, watched for overflow: the
// part of oem_decimal_value that few numbers need.
long long oem_decimal_digits_watched(const char *digits, bool negative);

// The standard decimal conversion (strtoll in base 10): white space and a
// sign may come first, digits run up to the first other character, none
// give 0, and a value out of range gives the nearest one in range. Read in
// 64 bits everywhere, so that a value means the same wherever a board is
// built.
inline long long oem_decimal_value(const char *s)
{
    // Most numbers of a board have one or two digits: those are read at once.
    unsigned d0 = (unsigned)(unsigned char)s[0] - '0';
    if (d0 < 10) {
        unsigned d1 = (unsigned)(unsigned char)s[1] - '0';
        if (d1 >= 10)
            return d0;
        if ((unsigned)(unsigned char)s[2] - '0' >= 10)
            return d0 * 10 + d1;
    }
    bool negative = false;
    // A number that starts with its first digit, as most do, has neither.
    if (*s < '0' || *s > '9') {
        while (is_whitespace_char(*s))
            s++;
        negative = *s == '-';
        if (*s == '-' || *s == '+')
            s++;
    }
    const char *digits = s;
    unsigned long long value = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        value = value * 10 + (unsigned)(*s - '0');
    // Eighteen digits always fit; a longer number is read again, watched.
    if (s - digits > 18)
        return oem_decimal_digits_watched(digits, negative);
    return negative ? -(long long)value : (long long)value;
}

#ifdef OEM_TOOL_FUZZING
#include <setjmp.h>
// Fuzz harnesses set this before each input: a fatal error jumps back to it
// instead of ending the process.
extern jmp_buf oem_fatal_return;
#endif

#endif
