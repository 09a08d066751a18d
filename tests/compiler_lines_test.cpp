// The lines of a board configuration, one kind at a time: how the reader
// takes lines apart, what each general and rc_hdr key stores, where
// allotment lines and pin lines land in the first table, and every message
// a line can end the run with.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "run_tool.h"

namespace {

using image::bytes;
using image::kTableLen;
using image::Table;

// The block's table of a compiled image.
std::string first_table(const std::string &image)
{
    return image.substr(image::kBlockTable, kTableLen);
}

// Three lines that open a full table; detail lines after them start on line 4.
const std::string kTable = "rc_hdr\n    hw_ver 2\n    mode 0\n";

// ------------------------------------------------------------------ reader

TEST(CompilerReader, RefusedLinesReportTheirLineNumber)
{
    const std::string long_comment = "#" + std::string(2046, 'x') + "\n";
    const ErrorCase cases[] = {
        {"comments and blank lines count", "# note\n\n    # indented\n   \nuart#note\n",
         "ini file category data error, lines:5\n"},
        // Any white space may indent a comment, so this is no detail line.
        {"a comment indented with a tab", "# note\n\t# indented with a tab\nbogus\n",
         "ini file category data error, lines:3\n"},
        {"keywords are lower case", kTable + "UART\n", "ini file category data error, lines:4\n"},
        {"the header keyword is rc_hdr", "rc_header\n", "ini file category data error, lines:1\n"},
        // A line longer than the buffer is read in pieces of 2047 characters,
        // each counted as a line; here the line end alone is the second.
        {"2047 characters, then the line end", long_comment + "bogus\n",
         "ini file category data error, lines:3\n"},
        {"2046 characters and the line end", "#" + std::string(2045, 'x') + "\nbogus\n",
         "ini file category data error, lines:2\n"},
        {"the rest of a long line is a line", "#" + std::string(2100, 'x') + "\n",
         "ini file category data error, lines:2\n"},
        {"detail line before any category", "# first\n    bid 12\n",
         "no category for this line, line:2\n"},
        {"peripheral line before the first table", "general\n    bid 1\nuart\n    0 0 1\n",
         "no resource table for this line, line:4\n"},
        // A tab is part of the first token, so this is a pin line.
        {"tab-indented allotment line", kTable + "uart\n\t0 0 1\n",
         "signal type error, category:uart, signal str:\t0\n\n"},
    };
    for (const ErrorCase &c : cases)
        expect_refused(c);
}

TEST(CompilerReader, CrLfLineEndsReadLikeLineFeeds)
{
    std::string board = read_file(source_path("tests/boards/board12.cfg"));
    std::string crlf;
    for (char ch : board)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string image = compiled_image(board);
    EXPECT_GT(image.size(), 1031u);
    EXPECT_EQ(hex(compiled_image(crlf)), hex(image));
}

TEST(CompilerReader, OnlyTheFirstTokenOfACategoryLineCounts)
{
    std::string image = compiled_image("rc_hdr # the table\n    hw_ver 2\n    mode 0\n"
                                       "uart first port\n    0 1 2 and more\n");
    EXPECT_EQ(hex(first_table(image).substr(388, 2)), "01 02");
}

// ------------------------------------------------------------ general keys

struct FieldCase {
    const char *lines; // detail lines under general
    size_t offset;     // in the block
    std::string expected;
};

TEST(CompilerGeneral, KeysSetTheirBlockBits)
{
    const FieldCase cases[] = {
        {"bid 12", 198, bytes({12, 0})},
        {"bid 1023", 198, bytes({0xFF, 0x03})},
        {"bid 1024", 198, bytes({0, 0})},
        {"bid 1025", 198, bytes({1, 0})},
        {"bid -1", 198, bytes({0xFF, 0x03})},
        {"bid 1023\n    fver 1", 198, bytes({0xFF, 0x07})},
        {"fver 63", 198, bytes({0, 0xFC})},
        {"fver 63\n    bid 1023", 198, bytes({0xFF, 0xFF})},
        {"fver 64", 198, bytes({0, 0})},
        {"bid 5\n    bid 7", 198, bytes({7, 0})},
        // Decimal only: a leading zero is no octal, "0x" ends the number at
        // its "x".
        {"bid 010", 198, bytes({10, 0})},
        {"bid 0x10", 198, bytes({0, 0})},
        {"fver 010", 198, bytes({0, 10 << 2})},
        {"mid 0x10", 8, bytes({0, 0, 0, 0})},
        {"mid 3", 8, bytes({3, 0, 0, 0})},
        {"mid -1", 8, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"mid 4294967297", 8, bytes({1, 0, 0, 0})},
        {"vid AB", 44, "BA" + std::string(1, '\0')},
        {"vid ABC", 44, "BA" + std::string(1, '\0')},
        {"vid A", 44, std::string(1, '\0') + "A"},
        {"color 5\n    \tbid 9", 198, bytes({0, 0})},
    };
    for (const FieldCase &c : cases) {
        std::string image = compiled_image(kTable + "general\n    " + c.lines + "\n");
        EXPECT_EQ(hex(image.substr(c.offset, c.expected.size())), hex(c.expected)) << c.lines;
    }
}

// ------------------------------------------------------------- rc_hdr keys

TEST(CompilerHeader, KeysSetTheHeader)
{
    const FieldCase cases[] = {
        {"hw_ver 0x1A", 4, bytes({0x1A, 0, 0, 0})},
        {"hw_ver 0x1F", 4, bytes({0x1F, 0, 0, 0})},
        {"hw_ver 0XaBcDeF", 4, bytes({0xEF, 0xCD, 0xAB, 0})},
        {"hw_ver 010", 4, bytes({10, 0, 0, 0})},
        {"hw_ver 12z", 4, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"hw_ver 3\n\thw_ver 5", 4, bytes({3, 0, 0, 0})},
        // A full table only records the number of its base.
        {"d_hw_ver 0x77", 8, bytes({0x77, 0, 0, 0})},
        {"mode 5\n    mode 0", 14, bytes({0xF8})},
        // The mode is decimal: "0x1" reads as 0, so the table stays full.
        {"mode 0x1", 14, bytes({0xF8})},
    };
    for (const FieldCase &c : cases) {
        std::string image = compiled_image("rc_hdr\n    mode 0\n    " + std::string(c.lines) + "\n");
        EXPECT_EQ(hex(first_table(image).substr(c.offset, c.expected.size())), hex(c.expected))
            << c.lines;
    }
}

TEST(CompilerHeader, RefusedHeaderLines)
{
    const std::string first = "rc_hdr\n    hw_ver 1\n    mode 0\n";
    const ErrorCase cases[] = {
        {"base read later", first + "rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 3\n" +
                                "rc_hdr\n    hw_ver 3\n    mode 0\n",
         "diff hw version not match, line:7\n"},
        {"a table is never its own base", first + "rc_hdr\n    hw_ver 2\n    d_hw_ver 2\n",
         "diff hw version not match, line:6\n"},
        {"malformed base version", first + "rc_hdr\n    hw_ver 2\n    mode 2\n    d_hw_ver 1z\n",
         "diff hw version not match, line:7\n"},
    };
    for (const ErrorCase &c : cases)
        expect_refused(c);
}

TEST(CompilerReader, MissingValues)
{
    const char *lines[] = {
        "general\n    bid",   "general\n    mid",  "general\n    vid",     "general\n    fver",
        "rc_hdr\n    hw_ver", "rc_hdr\n    mode",  "rc_hdr\n    d_hw_ver", "uart\n    0 0",
        "uart\n    0",        "gpio\n    5 1",     "uart\n    tx",         "zc\n    up_0",
    };
    for (const char *line : lines)
        expect_refused({line, kTable + line + "\n", "missing value, line:5\n"});
}

// ------------------------------------------------------- allotment lines

struct LimitCase {
    const char *category;
    size_t offset; // of the category's entries in the table, 0 for none
    int highest;
};

// The highest device number of each category is taken, the next refused.
TEST(CompilerAllotment, DeviceLimitsPerCategory)
{
    const LimitCase cases[] = {
        {"uart", 388, 7},      {"pwm", 404, 11},   {"adc", 428, 19},      {"ledc", 468, 7},
        {"spi", 484, 3},       {"i2c", 492, 3},    {"spinlock", 500, 15}, {"dma", 532, 24},
        {"gptimer", 582, 11},  {"mailbox", 606, 5}, {"wdg", 618, 2},      {"zc", 0, 2},
        {"pa", 0, 2},          {"gpio", 16, 127},
    };
    for (const LimitCase &c : cases) {
        std::string section = std::string(c.category) + "\n    ";
        std::string table =
            first_table(compiled_image(kTable + section + std::to_string(c.highest) + " 1 2\n"));
        std::string expected(kTableLen - 16, '\xff');
        if (c.offset == 16)
            expected.replace(0, 6, bytes({c.highest, 1, 0xFF, 0xFF, 0xFF, 2}));
        else if (c.offset != 0)
            expected.replace(c.offset - 16 + 2 * size_t(c.highest), 2, bytes({1, 2}));
        EXPECT_EQ(hex(table.substr(16)), hex(expected)) << c.category;
        // The header too: zc and pa store nothing, not even there.
        std::string whole = Table().hw_version(2).mode(0).put(16, expected).sealed(626, false);
        EXPECT_EQ(hex(table), hex(whole)) << c.category;

        int over = c.highest + 1;
        expect_refused({c.category, kTable + section + std::to_string(over) + " 1 2\n",
                        "device number exceeds maximum, device:" + std::string(c.category) +
                            ", number:" + std::to_string(over) + "\n\n"});
    }
}

TEST(CompilerAllotment, NumbersAreCutToEightBits)
{
    std::string table = first_table(compiled_image(kTable + "uart\n    256 257 258\n"));
    EXPECT_EQ(hex(table.substr(388, 4)), "01 02 ff ff");

    // Decimal as well: uart 7, core 1, purpose 10; a "0x" number reads 0.
    table = first_table(compiled_image(kTable + "uart\n    07 01 010\n    0x5 0x1 3\n"));
    EXPECT_EQ(hex(table.substr(388, 16)),
              "00 03 ff ff ff ff ff ff ff ff ff ff ff ff 01 0a");
}

TEST(CompilerAllotment, GpioSlots)
{
    // The same pin twice reuses its slot.
    std::string table = first_table(compiled_image(kTable + "gpio\n    5 0 2\n    5 1 3\n"));
    EXPECT_EQ(hex(table.substr(16, 12)), "05 01 ff ff ff 03 ff ff ff ff ff ff");

    std::string board = kTable + "gpio\n";
    for (int g = 0; g < 62; g++)
        board += "    " + std::to_string(g) + " 0 0\n";
    table = first_table(compiled_image(board));
    EXPECT_EQ(hex(table.substr(16 + 6 * 61, 6)), "3d 00 ff ff ff 00");
    expect_refused({"63rd pin by allotment", board + "    100 0 0\n",
                    "not enough structural space, line:67\n"});
    expect_refused({"63rd pin by a pin line", board + "uart\n    tx 100\n",
                    "not enough structural space, line:68\n"});
}

// A pin allotted again in a differential table loses the routing it had in
// the base; in a full table the routing stays.
TEST(CompilerAllotment, AllottingAgainDropsRoutingOnlyInDifferentialTables)
{
    const std::string routed = "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    tx 5\n";
    std::string table = first_table(compiled_image(routed + "gpio\n    5 1 2\n"));
    EXPECT_EQ(hex(table.substr(16, 6)), "05 01 00 ff 01 02");

    std::string image = compiled_image(routed + "rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\n"
                                          "gpio\n    5 1 2\n");
    // One record from the core to the purpose; the GPIO number is unchanged.
    EXPECT_EQ(hex(image.substr(1031 + 16)), "11 00 05 00 01 ff ff ff 02");

    // Without a mode line the table has mode 3: differential as well. Both
    // directions of routing go, the input route of GPIO 6 as the output
    // route of GPIO 5.
    const int X = 0xFF;
    const std::string both = routed + "    rx 6\n";
    Table v1 = Table().hw_version(1).mode(0).pin(0, {5, X, 0, X, 1, X}).pin(1, {6, X, 0, 1, X, X});
    Table v2 = Table(v1)
                   .hw_version(2)
                   .mode(3)
                   .diff_hw_ver(1)
                   .pin(0, {5, 1, X, X, X, 2})
                   .pin(1, {6, 0, X, X, X, 3});
    image::Image expected(v1);
    expected.diff(v2, v1);
    image = compiled_image(both + "rc_hdr\n    hw_ver 2\n    d_hw_ver 1\n"
                                  "gpio\n    5 1 2\n    6 0 3\n");
    EXPECT_EQ(hex(image), hex(expected.bytes()));
}

// --------------------------------------------------------------- pin lines

struct PinCase {
    const char *lines; // after the table header
    std::string slot;  // pin slot 0 afterwards
};

TEST(CompilerPins, SignalWordsGiveMatrixNumbers)
{
    const int X = 0xFF;
    const PinCase cases[] = {
        {"uart\n    2 0 1\n    tx 10", bytes({10, X, 0, X, 5, X})},
        {"uart\n    2 0 1\n    tx 10\n    rx 10", bytes({10, X, 0, 5, 5, X})},
        {"uart\n    7 1 1\n    rx 10", bytes({10, X, 0, 15, X, X})},
        {"uart\n    3 0 1\n    rts 10", bytes({10, X, 0, X, 6, X})},
        {"uart\n    cts 10", bytes({10, X, 0, 0, X, X})},
        {"spi\n    1 0 1\n    cs 10", bytes({10, X, 0, X, 20, X})},
        {"spi\n    3 0 1\n    clk 10", bytes({10, X, 0, X, 25, X})},
        {"spi\n    2 0 1\n    miso 10", bytes({10, X, 0, 18, X, X})},
        {"spi\n    0 0 1\n    mosi 10", bytes({10, X, 0, X, 18, X})},
        {"i2c\n    1 0 1\n    sda 10", bytes({10, X, 0, 25, 48, X})},
        {"i2c\n    1 0 1\n    scl 10", bytes({10, X, 0, X, 47, X})},
        {"i2c\n    3 0 1\n    sda 10\n    scl 10", bytes({10, X, 0, 27, 51, X})},
        {"pwm\n    0 0 1\n    pwma 10", bytes({10, X, 0, X, 102, X})},
        {"pwm\n    4 0 1\n    pwma 10", bytes({10, X, 0, X, 139, X})},
        {"pwm\n    5 0 1\n    pwmb 10", bytes({10, X, 0, X, 142, X})},
        {"pwm\n    6 0 1\n    pwma 10", bytes({10, X, 0, X, X, X})},
        {"ledc\n    5 0 1\n    ledout 10", bytes({10, X, 0, X, 33, X})},
        // The device number may come from an allotment of another category:
        // LED outputs go up to 15, nothing beyond.
        {"dma\n    15 0 1\nledc\n    ledout 10", bytes({10, X, 0, X, 43, X})},
        {"dma\n    16 0 1\nledc\n    ledout 10", bytes({10, X, 0, X, X, X})},
        {"dma\n    24 0 1\nledc\n    ledout 10", bytes({10, X, 0, X, X, X})},
        {"dma\n    8 0 1\nuart\n    tx 10", bytes({10, X, 0, X, X, X})},
        {"zc\n    up_1 10", bytes({10, X, 0, 48, X, X})},
        {"zc\n    up_ 10", bytes({10, X, 0, 47, X, X})},
        {"zc\n    up_258 10", bytes({10, X, 0, 49, X, X})},
        {"zc\n    down_2 10", bytes({10, X, 0, 52, X, X})},
        {"pa\n    tx_en_1 10", bytes({10, X, 0, X, 127, X})},
        {"pa\n    rx_en_0 10", bytes({10, X, 0, X, 129, X})},
        {"pa\n    gain_2 10", bytes({10, X, 0, X, 134, X})},
        {"uart\n    tx 256", bytes({0, X, 0, X, 1, X})},
        {"uart\n    tx 010", bytes({10, X, 0, X, 1, X})},
        {"uart\n    tx 0x10", bytes({0, X, 0, X, 1, X})},
        // The highest instance of each word.
        {"uart\n    7 0 1\n    tx 10", bytes({10, X, 0, X, 15, X})},
        {"uart\n    7 0 1\n    rts 10", bytes({10, X, 0, X, 14, X})},
        {"uart\n    7 0 1\n    cts 10", bytes({10, X, 0, 14, X, X})},
        {"spi\n    3 0 1\n    cs 10", bytes({10, X, 0, X, 26, X})},
        {"spi\n    3 0 1\n    miso 10", bytes({10, X, 0, 19, X, X})},
        {"spi\n    3 0 1\n    mosi 10", bytes({10, X, 0, X, 27, X})},
        {"i2c\n    3 0 1\n    sda 10", bytes({10, X, 0, 27, 52, X})},
        {"pwm\n    5 0 1\n    pwma 10", bytes({10, X, 0, X, 141, X})},
        {"ledc\n    7 0 1\n    ledout 10", bytes({10, X, 0, X, 35, X})},
        {"zc\n    up_2 10", bytes({10, X, 0, 49, X, X})},
        {"pa\n    tx_en_2 10", bytes({10, X, 0, X, 128, X})},
        {"pa\n    rx_en_2 10", bytes({10, X, 0, X, 131, X})},
        // Allotment lines under gpio are the only way a pin gets core and purpose.
        {"gpio\n    10 1 2\nuart\n    0 3 4\n    tx 10", bytes({10, 1, 0, X, 1, 2})},
    };
    for (const PinCase &c : cases) {
        std::string table = first_table(compiled_image(kTable + c.lines + "\n"));
        EXPECT_EQ(hex(table.substr(16, 6)), hex(c.slot)) << c.lines;
        EXPECT_EQ(hex(table.substr(22, 6)), "ff ff ff ff ff ff") << c.lines;
    }
}

// The device number of pin lines starts again at 0 with each table: uart 3
// of the first table does not reach the cts line of the second.
TEST(CompilerPins, PinLineBeforeAnyAllotmentOfItsTableUsesDeviceZero)
{
    const int X = 0xFF;
    image::Image expected(Table().hw_version(1).mode(0).entry(&iot_board_info_v1_t::uart, 3, 0, 1));
    expected.full(Table().hw_version(2).mode(0).pin(0, {10, X, 0, 0, X, X}));
    std::string image = compiled_image("rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    3 0 1\n"
                                       "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    cts 10\n");
    EXPECT_EQ(hex(image), hex(expected.bytes()));
}

TEST(CompilerPins, RefusedPinLines)
{
    // A word of another category, or no signal word at all, under a section.
    const char *signal_errors[][2] = {
        {"spi", "tx"},  {"uart", "tx_en_0"}, {"gpio", "tx"},  {"adc", "up_0"},
        {"uart", "TX"}, {"uart", "txx"},     {"uart", "-1"},  {"wdg", "ledout"},
    };
    for (const auto &e : signal_errors)
        expect_refused({e[1], kTable + e[0] + "\n    " + e[1] + " 10\n",
                        std::string("signal type error, category:") + e[0] +
                            ", signal str:" + e[1] + "\n\n"});

    const ErrorCase cases[] = {
        {"zc instance above 2", kTable + "zc\n    up_3 10\n",
         "device number exceeds maximum, device:zc, number:3\n\n"},
        {"pa instance above 2", kTable + "pa\n    gain_3 10\n",
         "device number exceeds maximum, device:pa, number:3\n\n"},
        // 255 marks a free slot: a pin of that number would leave its slot
        // free, and the next pin would inherit its routing.
        {"gpio number 255", kTable + "uart\n    tx 255\n    rx 10\n",
         "gpio number error, line:5\n"},
        {"gpio number 255 after the cut", kTable + "zc\n    up_0 511\n",
         "gpio number error, line:5\n"},
    };
    for (const ErrorCase &c : cases)
        expect_refused(c);
}

} // namespace
