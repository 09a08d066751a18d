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

// True when `text` is wholly one number of the `forms` allowed: at least
// one digit, leading zeros harmless, nothing before or after. `value` is
// then its value, held at INT64_MAX (or INT64_MIN) when it is larger.
bool number_read_strict(const char *text, unsigned forms, int64_t *value);

#endif
