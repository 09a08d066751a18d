// UTF-16 columns of UTF-8 text, with bytes that are no UTF-8 counted as
// the replacement character an editor shows for each.
#include "oem_lsp_utf16.h"

#include "oem_escape.h"

// UTF-16 units of the character at `p` and its bytes in `bytes`.
static uint32_t character_units(const char *p, size_t n, size_t *bytes)
{
    uint32_t code_point;
    size_t len = utf8_sequence((const uint8_t *)p, n, &code_point);
    *bytes = len ? len : 1;
    return len == 4 ? 2 : 1;
}

uint32_t utf16_units(const char *text, size_t bytes)
{
    uint32_t units = 0;
    for (size_t at = 0, step; at < bytes; at += step)
        units += character_units(text + at, bytes - at, &step);
    return units;
}

uint32_t utf16_to_byte(const char *text, size_t len, uint32_t column)
{
    uint32_t units = 0;
    size_t at = 0, step;
    while (at < len) {
        uint32_t u = character_units(text + at, len - at, &step);
        if (units + u > column)
            break;
        units += u;
        at += step;
    }
    return (uint32_t)at;
}

