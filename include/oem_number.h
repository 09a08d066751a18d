// Numbers written whole, read strictly: the value of a text that is a
// number to its last character, or a refusal. The options and the checks
// read numbers this way; the compiler itself reads them leniently (see
// oem_decimal_value in oem_common.h and oem_atoi), and the checks use
// this reader to tell where the two readings part.
#ifndef OEM_NUMBER_H
#define OEM_NUMBER_H

#include <stdint.h>

// The forms a number may take besides plain decimal digits.
enum {
    NUMBER_DECIMAL = 0,
    NUMBER_HEX = 1,    // 0x or 0X and hexadecimal digits, either case
    NUMBER_SIGNED = 2, // a + or - before decimal digits
};

// Digits of `base` from `text` to the end, at least one; the value held at
// INT64_MAX. For the reader below.
bool number_read_digits(const char *text, unsigned base, int64_t *value);

// True when `text` is wholly one number of the `forms` allowed: at least
// one digit, leading zeros harmless, nothing before or after. `value` is
// then its value, held at INT64_MAX (or INT64_MIN) when it is larger.
// Inline, with short decimal numbers read on the spot: the checks read
// every number of a board with it.
inline bool number_read_strict(const char *text, unsigned forms, int64_t *value)
{
    if ((forms & NUMBER_HEX) && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return number_read_digits(text + 2, 16, value);
    bool negative = text[0] == '-';
    if ((forms & NUMBER_SIGNED) && (text[0] == '+' || text[0] == '-'))
        text++;
    int64_t v = 0;
    int n = 0;
    for (; n < 18 && text[n] >= '0' && text[n] <= '9'; n++)
        v = v * 10 + (text[n] - '0');
    if (n == 0 || (text[n] != '\0' && !number_read_digits(text, 10, &v)))
        return false;
    *value = negative && (forms & NUMBER_SIGNED) ? (v == INT64_MAX ? INT64_MIN : -v) : v;
    return true;
}

#endif
