// The pure helpers: checksums, number parsing, white space and prefixes,
// and the fatal-error path as a real process sees it.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "oem_common.h"
#include "run_tool.h"

namespace {

// Pins the text and checksum helpers against tables of fixed inputs and literal results, so a
// changed corner case fails with the input that shows it. The checksum tests share this one-shot
// wrapper, and the piecewise test uses it as the reference for its split runs. The last two tests
// start a separate program, because the fatal path ends its process and its exit status and both
// output streams can only be judged from outside.
uint32_t crc32_of(const std::string &bytes)
{
    return iot_getcrc32(reinterpret_cast<const uint8_t *>(bytes.data()),
                        static_cast<uint32_t>(bytes.size()));
}

// The input is a std::string because some rows hold zero bytes, which a C string would cut short.
struct CrcCase {
    const char *what;
    std::string input;
    uint32_t crc32;
    uint8_t crc8;
};

TEST(Checksums, KnownValues)
{
    // In each row the 8-bit value is the top byte of the 32-bit one, as 0xCB is of 0xCBF43926. For
    // the single 0xFF byte the register goes from 0xFFFFFFFF to 0x00FFFFFF, and the final
    // inversion gives 0xFF000000.
    const CrcCase cases[] = {
        {"standard check string", "123456789", 0xCBF43926, 0xCB},
        {"no bytes", "", 0x00000000, 0x00},
        {"cleared block without its check byte", std::string(1030, '\0'), 0xF601E497, 0xF6},
        {"one 0x00 byte", std::string(1, '\0'), 0xD202EF8D, 0xD2},
        {"one 0xFF byte", std::string(1, '\xff'), 0xFF000000, 0xFF},
    };
    for (const CrcCase &c : cases) {
        const auto *p = reinterpret_cast<const uint8_t *>(c.input.data());
        auto n = static_cast<uint32_t>(c.input.size());
        EXPECT_EQ(iot_getcrc32(p, n), c.crc32) << c.what;
        EXPECT_EQ(iot_getcrc8(p, n), c.crc8) << c.what;
    }
}

TEST(Checksums, UpdateContinuesOverPieces)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    // With 43 characters the splits run 0, 7, up to 42: the first has an empty leading piece, the
    // last leaves one byte for the second call.
    for (uint32_t split = 0; split <= text.size(); split += 7) {
        uint32_t reg = iot_getcrc32_update(0xFFFFFFFF, p, split);
        reg = iot_getcrc32_update(reg, p + split, static_cast<uint32_t>(text.size()) - split);
        // The update function returns the raw register, so the caller starts it at 0xFFFFFFFF and
        // inverts it once, after the last piece.
        EXPECT_EQ(~reg, crc32_of(text)) << "split at " << split;
    }
    EXPECT_EQ(crc32_of(text), 0x414FA339u);
}

TEST(OemAtoi, TableOfInputs)
{
    // Values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1. Malformed text gives -1, which
    // 0xFFFFFFFF also yields, so the result alone can't tell them apart. A leading zero stays
    // decimal.
    const struct {
        const char *input;
        int expected;
    } cases[] = {
        {"", 0},
        {"0x", 0},
        {"0X", 0},
        {"123", 123},
        {"0x1A", 26},
        {"0X1a", 26},
        {"0x1a", 26},
        {"0x0002", 2},
        {"010", 10},
        {"0xFFFFFFFF", -1},
        {"0xffffffff", -1},
        {"0x100000000", 0},
        {"0x123456789", 0x23456789},
        {"4294967297", 1},
        {"4294967295", -1},
        {"2147483648", INT32_MIN},
        {"-5", -1},
        {"+5", -1},
        {" 5", -1},
        {"5 ", -1},
        {"5a", -1},
        {"5.0", -1},
        {"0x5g", -1},
        {"0b101", -1},
        {"x10", -1},
        {"12z", -1},
        {"\xc3\xa9", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oem_atoi(c.input), c.expected) << "input \"" << c.input << "\"";
}

// The compiler's number reading is the standard conversion's, to the last
// corner: white space, signs, digits that stop early, values out of range.
TEST(DecimalValue, AgreesWithTheStandardConversion)
{
    // The literal "\xff" "5" is in two parts because a hex escape would otherwise take the 5 as
    // another digit.
    const char *const inputs[] = {
        "", "0", "12", "  12", "\t-5", " \v\f\r\n5", "+7", "-", "+", "--5", "+-5", "12abc",
        "0x10", "007", "255", "256", "300", "-1", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "99999999999999999999", "-99999999999999999999", "18446744073709551616", "1 2",
        ("\xff" "5"), "5\xff",
    };
    for (const char *input : inputs)
        EXPECT_EQ(oem_decimal_value(input), std::strtoll(input, nullptr, 10)) << input;
}

TEST(TextHelpers, IsWhitespace)
{
    EXPECT_TRUE(is_whitespace(""));
    EXPECT_TRUE(is_whitespace("   "));
    EXPECT_TRUE(is_whitespace(" \t\r\n\v\f"));
    EXPECT_FALSE(is_whitespace("  a  "));
    EXPECT_FALSE(is_whitespace("x"));
    EXPECT_FALSE(is_whitespace(" \t#"));
    EXPECT_FALSE(is_whitespace("\xa0")); // no byte of 0x80 or above is white space
    EXPECT_FALSE(is_whitespace("\x85"));
}

TEST(TextHelpers, ChompTrailingWhitespace)
{
    const struct {
        const char *input;
        const char *expected;
    } cases[] = {
        {"uart \t\r\n", "uart"},
        {"  tx 10\r\n", "  tx 10"},
        {" \n", ""},
        {"", ""},
        {"\t\v\f", ""},
        {"a b", "a b"},
        {"value\xa0", "value\xa0"},
    };
    for (const auto &c : cases) {
        // The helper cuts the text in place, so each literal is copied into a writable buffer; a
        // new row must fit in 64 bytes with its terminator.
        char buf[64];
        std::strcpy(buf, c.input);
        chomp_trailing_whitespace(buf);
        EXPECT_STREQ(buf, c.expected) << "input \"" << c.input << "\"";
    }
}

TEST(TextHelpers, StartsWith)
{
    EXPECT_TRUE(starts_with("--input=board.cfg", "--input="));
    EXPECT_TRUE(starts_with("--input=", "--input="));
    EXPECT_FALSE(starts_with("--in", "--input="));
    EXPECT_FALSE(starts_with("--INPUT=x", "--input="));
    EXPECT_FALSE(starts_with("--input", "--input="));
    EXPECT_TRUE(starts_with("anything", ""));
    EXPECT_TRUE(starts_with("", ""));
}

TEST(TextHelpers, IotStrlen)
{
    EXPECT_EQ(iot_strlen("tx_en_"), 6u);
    EXPECT_EQ(iot_strlen("up_"), 3u);
    EXPECT_EQ(iot_strlen(""), 0u);
    // The temporary string lives until the end of the full expression, so its pointer stays valid
    // during the call.
    EXPECT_EQ(iot_strlen(std::string(3000, 'a').c_str()), 3000u);
}

TEST(Die, MessageLineFeedStatusAndBufferedOutput)
{
    ToolRun run = run_program(DIE_PROBE_PATH, {"error opening %s: %s", "board.cfg", "No such file"});
    EXPECT_EQ(run.status, 1);
    // Signal 0 with status 1 means the process exited by itself and was not killed by an abort.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, "error opening board.cfg: No such file\n");
    // Text still waiting in the output buffer must be flushed on the way out; an exit that skips
    // the flush would lose it.
    EXPECT_EQ(run.out, "buffered before die\n");
}

TEST(Die, FormatEndingInLineFeedGivesTwo)
{
    // The line feed is added without looking at the format's own ending, hence the empty line
    // after the message.
    ToolRun run = run_program(DIE_PROBE_PATH, {"limit %s%s\n", "a", "b"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "limit ab\n\n");
}

} // namespace
