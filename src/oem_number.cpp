// The strict number reader.
#include "oem_number.h"

#include "oem_common.h"

// Digits of `base` from `p` to the end, at least one; the value held at
// INT64_MAX.
static bool read_digits(const char *p, unsigned base, int64_t *value)
{
    if (*p == '\0')
        return false;
    uint64_t v = 0;
    for (; *p; p++) {
        int d = hex_digit_value(*p);
        if (d < 0 || (unsigned)d >= base)
            return false;
        v = v > ((uint64_t)INT64_MAX - (unsigned)d) / base ? (uint64_t)INT64_MAX
                                                           : v * base + (unsigned)d;
    }
    *value = (int64_t)v;
    return true;
}

bool number_read_strict(const char *text, unsigned forms, int64_t *value)
{
    if ((forms & NUMBER_HEX) && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return read_digits(text + 2, 16, value);
    bool negative = text[0] == '-';
    if ((forms & NUMBER_SIGNED) && (text[0] == '+' || text[0] == '-'))
        text++;
    if (!read_digits(text, 10, value))
        return false;
    if (negative && (forms & NUMBER_SIGNED))
        *value = *value == INT64_MAX ? INT64_MIN : -*value;
    return true;
}
