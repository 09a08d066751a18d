// The strict number reader over a table of texts and forms.
#include <cstdint>

#include <gtest/gtest.h>

#include "oem_number.h"

namespace {

// One text read under one set of forms, with the result the reader must give.
struct NumberCase {
    const char *text;
    unsigned forms;
    // True when the entire text is a number, even one out of range: twenty nines still count and
    // clamp to INT64_MAX.
    bool whole;
    // Rows that are refused hold 0 here, which is not compared.
    int64_t value;
};

TEST(NumberReadStrict, TableOfTexts)
{
    // The forms decide as much as the text: "0x10" is refused as decimal but gives 16 as hex, and
    // "-0x1" is refused even with both flags set.
    const NumberCase cases[] = {
        {"0", NUMBER_DECIMAL, true, 0},
        {"255", NUMBER_DECIMAL, true, 255},
        {"007", NUMBER_DECIMAL, true, 7},
        {"", NUMBER_DECIMAL, false, 0},
        {"1a", NUMBER_DECIMAL, false, 0},
        {" 1", NUMBER_DECIMAL, false, 0},
        {"1 ", NUMBER_DECIMAL, false, 0},
        {"+1", NUMBER_DECIMAL, false, 0},
        {"0x10", NUMBER_DECIMAL, false, 0},
        {"0x10", NUMBER_HEX, true, 16},
        {"0XaF", NUMBER_HEX, true, 175},
        {"0x", NUMBER_HEX, false, 0},
        {"0x1g", NUMBER_HEX, false, 0},
        {"0x000000001", NUMBER_HEX, true, 1},
        {"0xffffffff", NUMBER_HEX, true, 0xFFFFFFFF},
        {"0x123456789", NUMBER_HEX, true, 0x123456789},
        {"-0x1", NUMBER_HEX | NUMBER_SIGNED, false, 0},
        {"+5", NUMBER_SIGNED, true, 5},
        {"-5", NUMBER_SIGNED, true, -5},
        {"-", NUMBER_SIGNED, false, 0},
        {"+-5", NUMBER_SIGNED, false, 0},
        {"99999999999999999999", NUMBER_DECIMAL, true, INT64_MAX},
        {"-99999999999999999999", NUMBER_SIGNED, true, INT64_MIN},
    };
    for (const NumberCase &c : cases) {
        // Set anew for each row, so a result left from the row before cannot pass for this one.
        int64_t value = 0;
        EXPECT_EQ(number_read_strict(c.text, c.forms, &value), c.whole) << c.text;
        if (c.whole) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
