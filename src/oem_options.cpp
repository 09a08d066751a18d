// Option values, read strictly: a value that is not wholly what the option
// takes is refused, not cut.
#include "oem_options.h"

#include <string.h>

#include "oem_number.h"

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
    int64_t version;
    if (!number_read_strict(value, NUMBER_HEX, &version) || version > 0xFFFFFFFF)
        return false;
    choice->version = (uint32_t)version;
    choice->kind = HW_VER_ONE;
    return true;
}
