// Option values, read strictly: a value that is not wholly what the option
// takes is refused, not cut.
#include "oem_options.h"

#include <string.h>

#include "oem_common.h"

// Digits of `base` up to the end of `text`, at least one, in 32 bits.
static bool parse_u32(const char *text, unsigned base, uint32_t *value)
{
    uint64_t v = 0;
    if (*text == '\0')
        return false;
    for (; *text; text++) {
        int d = hex_digit_value(*text);
        if (d < 0 || (unsigned)d >= base)
            return false;
        v = v * base + (unsigned)d;
        if (v > 0xFFFFFFFFu)
            return false;
    }
    *value = (uint32_t)v;
    return true;
}

bool parse_hw_ver_option(const char *value, hw_ver_choice_t *choice)
{
    if (strcmp(value, "all") == 0) {
        choice->kind = HW_VER_ALL;
        return true;
    }
    if (strcmp(value, "none") == 0) {
        choice->kind = HW_VER_NONE;
        return true;
    }
    bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    if (!parse_u32(hex ? value + 2 : value, hex ? 16 : 10, &choice->version))
        return false;
    choice->kind = HW_VER_ONE;
    return true;
}
