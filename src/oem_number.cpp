// The strict number reader.
#include "oem_number.h"

#include "oem_common.h"

// The value of a digit of `base`, or -1.
static int digit_value(char c, unsigned base)
{
    // Any base but 10 is read with hexadecimal digits.
    if (base == 10)
        return c >= '0' && c <= '9' ? c - '0' : -1;
    return hex_digit_value(c);
}

// Accepts digits alone, with no sign, prefix or space, and leaves value untouched on failure.
bool number_read_digits(const char *p, unsigned base, int64_t *value)
{
    if (*p == '\0')
        return false;
    uint64_t v = 0;
    for (; *p; p++) {
        int d = digit_value(*p, base);
        if (d < 0)
            return false;
        // A number too large stays at INT64_MAX instead of wrapping, and the digits after it are
        // still checked.
        v = v > ((uint64_t)INT64_MAX - (unsigned)d) / base ? (uint64_t)INT64_MAX
                                                           : v * base + (unsigned)d;
    }
    *value = (int64_t)v;
    return true;
}
