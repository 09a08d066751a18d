// The chip profile: the reader over a table of texts (a record, or an
// error at its line and column with its message), and the program with
// --chip=: a profile's own errors, the example board against the example
// profile, one board for each chip check, an image, and runs without
// --check or without --chip= as they were.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oem_chip.h"
#include "run_tool.h"

namespace {

/* ------------------------------------------------------------ the reader */

struct ReadError {
    // Shown by SCOPED_TRACE when an expectation fails, so it is what tells one row of the table
    // from another.
    const char *what;
    // Held as std::string and read by its size, because some rows contain a NUL byte or tens of
    // thousands of bytes.
    std::string text;
    uint32_t line, column; // column 0: none
    const char *message;
    const char *note; // "" for none
};

// Turns the reader's byte offset into a column counted from 1, by looking back for the line feed
// that ends the line before. In "cores 2\ncores 2\n" the second cores has offset 8: the line feed
// is at 7, the line starts at 8, and the column is 1.
uint32_t column_of(const std::string &text, const chip_error_t &e)
{
    // An error of the whole profile has no line, so its offset is not used and the column is 0, as
    // the table expects.
    if (e.line == 0)
        return 0;
    // The search starts one byte before the offset, since the error may sit on a line feed itself.
    // For "cores\n" the offset is 5, the line feed there must not count as the start of the line,
    // and the column comes out as 6. Offset 0 has no byte before it and is handled apart, as
    // subtracting 1 would wrap around.
    size_t start = text.rfind('\n', e.offset == 0 ? 0 : e.offset - 1);
    start = (start == std::string::npos || e.offset == 0) ? 0 : start + 1;
    return e.offset - (uint32_t)start + 1;
}

const std::string kHead = "cores 2\ngpios 0-9\n";

// The rows at the limits take the first value past each one: 256 cores, GPIO 128, uart 8, a ninth
// reason word, 2048 bytes in a line ('#', 2046 times 'x' and the line feed) and 65537 bytes in
// all. The row with the NUL byte gives its length, 9, because a string built from the bare literal
// would end at the NUL.
const ReadError kReadErrors[] = {
    {"an unknown word close to a key gets a hint", kHead + "input_ony 3\n", 3, 1,
     "unknown word 'input_ony': a line starts with cores, gpios, input_only, reserved or a "
     "category",
     "did you mean 'input_only'?"},
    {"a word far from any gets none", "zzzz 1\n", 1, 1,
     "unknown word 'zzzz': a line starts with cores, gpios, input_only, reserved or a category",
     ""},
    {"cores 0", "cores 0\n", 1, 7,
     "'0' is not a number of cores: cores takes one decimal number from 1 to 255", ""},
    {"cores 256", "cores 256\n", 1, 7,
     "'256' is not a number of cores: cores takes one decimal number from 1 to 255", ""},
    {"a second number of cores", "cores 2 3\n", 1, 9,
     "'3' is one word too many: cores takes one decimal number from 1 to 255", ""},
    {"cores without a number, the caret after the word", "cores\n", 1, 6,
     "cores needs one decimal number from 1 to 255", ""},
    {"cores given twice", "cores 2\ncores 2\n", 2, 1, "cores is given again",
     "given first here"},
    {"GPIO 128", "cores 1\ngpios 0-128\n", 2, 7,
     "'0-128' is not a GPIO number or range: a pin is a number from 0 to 127, a range such as "
     "26-48",
     ""},
    {"a sign is not a number", "cores 1\ngpios -1\n", 2, 7,
     "'-1' is not a GPIO number or range: a pin is a number from 0 to 127, a range such as "
     "26-48",
     ""},
    {"a range backwards", "cores 1\ngpios 9-3\n", 2, 7, "the range '9-3' runs backwards", ""},
    {"an input-only pin the package lacks", kHead + "input_only 8-10\n", 3, 12,
     "GPIO 10 is not on a gpios line before this one", ""},
    {"a reserved line without its reason", kHead + "reserved 6 7\n", 3, 12,
     "'7' is not a reason word: a reserved line ends with a word that says why (flash, strap, "
     "usb, ...): a letter, then letters, digits, '_' or '-', at most 15 in all",
     ""},
    {"a reason without pins", kHead + "reserved flash\n", 3, 10,
     "reserved needs GPIO numbers and ranges of the gpios lines, then a reason word", ""},
    {"a pin reserved twice", kHead + "reserved 6 flash\nreserved 5-6 usb\n", 4, 10,
     "GPIO 6 is reserved again", "reserved first here"},
    {"a ninth reason word",
     kHead + "reserved 0 a\nreserved 1 b\nreserved 2 c\nreserved 3 d\nreserved 4 e\n"
             "reserved 5 f\nreserved 6 g\nreserved 7 h\nreserved 8 i\n",
     11, 12, "'i' is a reason word too many: a profile has at most 8", ""},
    {"uart 8: a board names uart 0 to 7", kHead + "uart 0-8\n", 3, 6,
     "'0-8' is not an instance number or range of uart, from 0 to 7", ""},
    {"none and a number", kHead + "spi none 1\n", 3, 10,
     "'1' is one word too many: none stands alone on its line", ""},
    {"a category given twice", kHead + "spi 0\nspi 1\n", 4, 1, "spi is given again",
     "given first here"},
    {"gpio lists no instances: the pins are gpios", kHead + "gpio 0-3\n", 3, 1,
     "unknown word 'gpio': a line starts with cores, gpios, input_only, reserved or a category",
     "did you mean 'gpios'?"},
    {"a NUL byte is part of a word", kHead + std::string("cores\0 2\n", 9), 3, 1,
     "unknown word 'cores\\x00': a line starts with cores, gpios, input_only, reserved or a "
     "category",
     ""},
    {"no cores line", "gpios 0\n", 0, 0, "the profile has no cores line", ""},
    {"no gpios line", "# nothing but\ncores 1\n", 0, 0, "the profile has no gpios line", ""},
    {"an empty profile", "", 0, 0, "the profile has no cores line", ""},
    {"a line of 2048 bytes with its line feed", "cores 1\n#" + std::string(2046, 'x') + "\n", 2,
     2048, "the line has 2048 bytes: a profile line has at most 2047", ""},
    {"a profile of 65537 bytes", std::string(65536, '\n') + "x", 0, 0,
     "the profile is larger than 65536 bytes, the most a profile has", ""},
};

// Each row must fail, and its line, column, message and note must all match. A row that reads
// without error stops the whole test through ASSERT_FALSE, since its error record would then mean
// nothing; the other mismatches are reported and the loop goes on.
TEST(ChipProfileReader, ErrorsAtTheirLineAndColumn)
{
    for (const ReadError &c : kReadErrors) {
        SCOPED_TRACE(c.what);
        chip_profile_t p;
        chip_error_t e;
        ASSERT_FALSE(chip_profile_read(c.text.data(), c.text.size(), &p, &e));
        char message[400], note[200];
        // Message and note are made from the profile's text together with the error record, so the
        // text has to outlive the read.
        chip_error_message(c.text.data(), &e, message, sizeof message);
        bool has_note = chip_error_note(c.text.data(), &e, note, sizeof note);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(column_of(c.text, e), c.column);
        EXPECT_STREQ(message, c.message);
        // The note buffer is looked at only when the call says there is a note; otherwise the row
        // must expect "".
        EXPECT_EQ(has_note ? std::string(note) : std::string(), c.note);
    }
}

// One profile with the forms a good line may take: a comment line, a comment after a value,
// leading spaces, a carriage return before the line feed, single pins mixed with ranges, and a
// second gpios line that adds to the first.
TEST(ChipProfileReader, ARecordOfEveryLine)
{
    const std::string text = "# a comment\n"
                             "cores 3   # a note\n"
                             "gpios 0-3 10\n"
                             "  gpios 20-21\r\n"
                             "input_only 2 20-21\n"
                             "reserved 0 1 strap\n"
                             "reserved 3 flash\n"
                             "reserved 10 strap\n"
                             "uart 0 2-3\n"
                             "ledc 15\n"
                             "pa none\n";
    chip_profile_t p;
    chip_error_t e;
    ASSERT_TRUE(chip_profile_read(text.data(), text.size(), &p, &e));
    EXPECT_EQ(p.cores, 3);
    std::string present, input_only, reserved;
    // Goes over every possible pin, not just the listed ones, so a flag set on a pin that no line
    // names would show up in the strings too.
    for (int g = 0; g < CHIP_GPIOS; g++) {
        if (p.pin[g] & CHIP_PIN_PRESENT)
            present += std::to_string(g) + " ";
        if (p.pin[g] & CHIP_PIN_INPUT_ONLY)
            input_only += std::to_string(g) + " ";
        // A pin holds an index into the reason words, not the word itself, so the reason is
        // reached in two steps.
        if (p.pin[g] & CHIP_PIN_RESERVED)
            reserved += std::to_string(g) + ":" + p.reasons[p.reason[g]] + " ";
    }
    EXPECT_EQ(present, "0 1 2 3 10 20 21 ");
    EXPECT_EQ(input_only, "2 20 21 ");
    EXPECT_EQ(reserved, "0:strap 1:strap 3:flash 10:strap ");
    // Three reserved lines give two reasons: the second strap shares the entry of the first, so
    // repeated words do not use up the limit of 8.
    EXPECT_EQ(p.reason_count, 2);
    // Bit n stands for instance n: "uart 0 2-3" sets bits 0, 2 and 3, which is 1 + 4 + 8 = 0xD.
    EXPECT_EQ(p.instances[CATEGORY_UART], 0xDu);
    EXPECT_EQ(p.instances[CATEGORY_LEDC], 1u << 15); // ledc's outputs go on to 15
    // "none" leaves no instance bit, yet pa is still among the listed categories below. That keeps
    // a category the part lacks apart from one the profile says nothing about.
    EXPECT_EQ(p.instances[CATEGORY_PA], 0u);
    EXPECT_EQ(p.listed, (1u << CATEGORY_UART) | (1u << CATEGORY_LEDC) | (1u << CATEGORY_PA));
}

TEST(ChipProfileReader, NumbersOfASet)
{
    // Has runs of three and two, a lone number, and a run that reaches the last entry and so is
    // ended by the size of the set, not by a false after it.
    const bool in[8] = {true, true, true, false, true, false, true, true};
    char text[64];
    chip_numbers_text(in, 8, text, sizeof text);
    EXPECT_STREQ(text, "0-2 4 6-7");
    const bool none[2] = {false, false};
    // The same buffer is used again while it still holds the earlier text, so the empty string
    // shows that an empty set is written as well.
    chip_numbers_text(none, 2, text, sizeof text);
    EXPECT_STREQ(text, "");
}

/* ----------------------------------------------------------- the program */

// A small part: two cores, GPIO 0-21 and 26-39, 34-39 input-only, the
// flash on 6-11, two UARTs and one SPI.
const char kProfile[] = "cores 2\n"
                        "gpios 0-21 26-39\n"
                        "input_only 34-39\n"
                        "reserved 6-11 flash\n"
                        "uart 0-1\n"
                        "spi 0\n";

const char kHeader[] = "rc_hdr\n    hw_ver 1\n    mode 0\n";

// One board run against kProfile. The error text is compared whole, so the order of the findings,
// the source lines with their carets and the closing summary are all part of what is expected.
struct ChipCase {
    const char *what;
    std::string board;
    const char *err;
    // Errors give 1. Warnings alone leave 0 and print no summary line, as in the reserved-pin
    // case.
    int status;
};

// OneCheckTurnedOff picks its board from here by index, so a case put in before the reserved-pin
// one moves it. Categories that kProfile does not list are not judged: i2c 3 passes in the first
// case, while spi 1 is an error elsewhere because the profile lists spi 0 only.
const ChipCase kChipCases[] = {
    {"a board the part has everything for",
     std::string(kHeader) + "gpio\n    2 1 0\nuart\n    1 0 1\n    tx 4\n    rx 34\n"
                            "spi\n    0 1 3\n    cs 12\n    clk 13\ni2c\n    3 0 1\n    sda 26\n",
     "", 0},
    {"core-range: an allotment to core 2 of two, and 255 for none",
     std::string(kHeader) + "uart\n    0 2 1\n    1 255 1\ngpio\n    3 2 0\n",
     "b.cfg:5:7: error: uart 0 is allotted to core 2, but the part's cores are 0 to 1 "
     "[core-range]\n    0 2 1\n      ^\n"
     "b.cfg:8:7: error: GPIO 3 is allotted to core 2, but the part's cores are 0 to 1 "
     "[core-range]\n    3 2 0\n      ^\n"
     "b.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
    {"gpio-absent: 21 is a pin, 22 is not, by a pin line and by an allotment",
     std::string(kHeader) + "uart\n    0 0 1\n    tx 21\n    rx 22\ngpio\n    40 0 0\n",
     "b.cfg:7:8: error: GPIO 22 is not a pin of the part, which has GPIO 0-21 26-39 "
     "[gpio-absent]\n    rx 22\n       ^~\n"
     "b.cfg:9:5: error: GPIO 40 is not a pin of the part, which has GPIO 0-21 26-39 "
     "[gpio-absent]\n    40 0 0\n    ^~\n"
     "b.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
    {"input-only-output: an input may use 34, an output not, sda neither",
     std::string(kHeader) + "uart\n    0 0 1\n    rx 34\n    tx 35\ni2c\n    0 0 1\n    sda 36\n",
     "b.cfg:7:5: error: GPIO 35 is input-only on the part, but carries the output uart 0 tx "
     "[input-only-output]\n    tx 35\n    ^~\n"
     "b.cfg:10:5: error: GPIO 36 is input-only on the part, but carries the output i2c 0 sda "
     "[input-only-output]\n    sda 36\n    ^~~\n"
     "b.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
    {"reserved-pin: a warning with the reason, for any slot on the pin",
     std::string(kHeader) + "gpio\n    6 0 0\nuart\n    0 0 1\n    tx 11\n    rx 12\n",
     "b.cfg:5:5: warning: GPIO 6 is reserved on the part: flash [reserved-pin]\n    6 0 0\n    ^\n"
     "b.cfg:8:8: warning: GPIO 11 is reserved on the part: flash [reserved-pin]\n    tx 11\n"
     "       ^~\n",
     0},
    {"instance-absent: an allotment of uart 2 and its signal once; i2c is not listed",
     std::string(kHeader) + "uart\n    2 0 1\n    tx 4\nspi\n    1 0 1\n    cs 5\ni2c\n"
                            "    3 0 1\n",
     "b.cfg:5:5: error: uart 2 is allotted, but the part has uart 0-1 [instance-absent]\n"
     "    2 0 1\n    ^\n"
     "b.cfg:8:5: error: spi 1 is allotted, but the part has spi 0 [instance-absent]\n"
     "    1 0 1\n    ^\n"
     "b.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
    {"instance-absent: a signal of an instance nothing allots",
     std::string(kHeader) + "uart\n    3 255 1\n    tx 4\n",
     "b.cfg:6:5: warning: GPIO 4 carries a signal of uart 3, which no core owns "
     "[unowned-signal]\n    tx 4\n    ^~\n"
     "b.cfg:6:5: error: GPIO 4 carries a signal of uart 3, but the part has uart 0-1 "
     "[instance-absent]\n    tx 4\n    ^~\n"
     "b.cfg: the checks found 1 error(s) and 1 warning(s)\n",
     1},
    {"a derived table does not repeat its base's finding, and has its own",
     std::string(kHeader) + "uart\n    0 0 1\n    tx 22\n"
                            "rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\ngpio\n    23 0 0\n",
     "b.cfg:6:8: error: GPIO 22 is not a pin of the part, which has GPIO 0-21 26-39 "
     "[gpio-absent]\n    tx 22\n       ^~\n"
     "b.cfg:12:5: error: GPIO 23 is not a pin of the part, which has GPIO 0-21 26-39 "
     "[gpio-absent]\n    23 0 0\n    ^~\n"
     "b.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
};

TEST(ChipChecks, FindingsOfEachBoard)
{
    for (const ChipCase &c : kChipCases) {
        SCOPED_TRACE(c.what);
        ToolRun r = run_oem_tool({"--chip=p.profile", "--check", "--input=b.cfg", "--output=o.bin"},
                                 {{"b.cfg", c.board}, {"p.profile", kProfile}});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        // The image must exist exactly when the status is 0, so a board with errors writes none
        // and one with only warnings still does.
        EXPECT_EQ(r.has_file("o.bin"), c.status == 0);
    }
}

// Index 4 is the reserved-pin board, whose two warnings are its only findings. With that check off
// the output must be empty, which also shows that no other check speaks up about those pins.
TEST(ChipChecks, OneCheckTurnedOff)
{
    ToolRun r = run_oem_tool({"--check", "--no-check=reserved-pin", "--chip=p.profile",
                              "--input=b.cfg"},
                             {{"b.cfg", kChipCases[4].board}, {"p.profile", kProfile}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(ChipChecks, AnImageNamesItsTableAndSlot)
{
    // Compiled without checks, then inspected with them: table 1 inherits
    // GPIO 22 and is not blamed for it again.
    const std::string board = std::string(kHeader) +
                              "uart\n    0 2 1\n    tx 22\n    rx 35\n    4 0 1\n    tx 6\n"
                              "rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\ngpio\n    40 0 0\n";
    // This run has neither --check nor --chip, so the faulty board still compiles. The assertion
    // stops the test if it does not, as the next run needs the image.
    ToolRun built = run_oem_tool({"--input=b.cfg", "--output=o.bin"}, {{"b.cfg", board}});
    ASSERT_EQ(built.status, 0) << built.err;
    ToolRun r = run_oem_tool({"--check", "--chip=p.profile", "--parse=o.bin"},
                             {{"o.bin", built.file("o.bin")}, {"p.profile", kProfile}});
    // An image has no source lines, so a finding names the table, its offset and, for a pin, the
    // slot. Slots count in the order of the board's signals: tx 22 is slot 0, rx 35 slot 1 and tx
    // 6 slot 2. Slot 1 gives no finding, because an input may use an input-only pin. GPIO 40
    // follows as slot 3 in table 1.
    EXPECT_EQ(r.err,
              "o.bin: table 0 (hw 0x00000001), offset 202: error: uart 0 is allotted to core 2, "
              "but the part's cores are 0 to 1 [core-range]\n"
              "o.bin: table 0 (hw 0x00000001), offset 202: error: pin slot 0: GPIO 22 is not a "
              "pin of the part, which has GPIO 0-21 26-39 [gpio-absent]\n"
              "o.bin: table 0 (hw 0x00000001), offset 202: warning: pin slot 2: GPIO 6 is "
              "reserved on the part: flash [reserved-pin]\n"
              "o.bin: table 0 (hw 0x00000001), offset 202: error: uart 4 is allotted, but the "
              "part has uart 0-1 [instance-absent]\n"
              "o.bin: table 1 (hw 0x00000002), offset 1031: error: pin slot 3: GPIO 40 is not "
              "a pin of the part, which has GPIO 0-21 26-39 [gpio-absent]\n"
              "o.bin: the checks found 4 error(s) and 1 warning(s)\n");
    EXPECT_EQ(r.status, 1);
}

// Ties the two example files to each other: a change to either that brings a new finding fails
// here. The run with the profile also parses the image it has just written, and its error text
// must still equal that of the plain run.
TEST(ChipChecks, TheExampleBoardPassesTheExampleProfile)
{
    const std::string board = read_file(source_path("examples/board.cfg"));
    const std::string profile = read_file(source_path("examples/chip.profile"));
    ToolRun plain = run_oem_tool({"--check", "--input=b.cfg", "--output=o.bin"}, {{"b.cfg", board}});
    ToolRun chip = run_oem_tool({"--check", "--chip=c.profile", "--input=b.cfg", "--output=o.bin",
                                 "--parse=o.bin"},
                                {{"b.cfg", board}, {"c.profile", profile}});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(chip.status, 0);
    EXPECT_EQ(chip.err, plain.err); // the warnings it has anyway, no more
    EXPECT_EQ(chip.file("o.bin"), plain.file("o.bin"));
}

TEST(ChipChecks, AProfileErrorIsAFindingAndEndsTheRun)
{
    // The --chip option stands last on purpose of the check below: even after --input and --output
    // on the command line, its error must keep the image from being written.
    ToolRun r = run_oem_tool({"--check", "--input=b.cfg", "--output=o.bin", "--chip=p.profile"},
                             {{"b.cfg", kHeader}, {"p.profile", "cores 2\ngpio 0-9\n"}});
    EXPECT_EQ(r.err, "p.profile:2:1: error: unknown word 'gpio': a line starts with cores, "
                     "gpios, input_only, reserved or a category [chip-profile]\n"
                     "gpio 0-9\n^~~~\np.profile:2: note: did you mean 'gpios'?\n"
                     "p.profile: the chip profile is not used\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.has_file("o.bin")); // read before the first action
    // The profile lacks a gpios line, which is an error of the whole text, so the finding carries
    // the file name without line or column and shows no source line.
    ToolRun whole = run_oem_tool({"--chip=p.profile"}, {{"p.profile", "cores 2\n"}});
    EXPECT_EQ(whole.err, "p.profile: error: the profile has no gpios line [chip-profile]\n"
                         "p.profile: the chip profile is not used\n");
    EXPECT_EQ(whole.status, 1);
    // No file is handed to this run, so opening the profile fails. That is reported as a plain
    // file error, without the [chip-profile] tag.
    ToolRun missing = run_oem_tool({"--chip=none.profile"});
    EXPECT_EQ(missing.err, "error opening none.profile: No such file or directory\n");
    EXPECT_EQ(missing.status, 1);
}

// Only the way the run ends is checked, not the wording: no signal, status 1 and a finding tagged
// [chip-profile]. The texts include NUL and non-ASCII bytes, a number far too big for an integer,
// half-written ranges, a text over the size limit and a reason word of 16 letters, one more than
// allowed.
TEST(ChipChecks, MalformedProfilesEndCleanly)
{
    const std::vector<std::string> texts = {
        std::string("\0\0\0", 3), "\xff\xfe\n", "cores 99999999999999999999\n",
        "cores 2\ngpios " + std::string(3000, '1') + "\n", std::string(70000, 'x'),
        "cores 2\ngpios 0-\n", "cores 2\ngpios -\n", "cores 2\ngpios 1--2\n",
        "cores 2\ngpios 0\nreserved 0 " + std::string(16, 'a') + "\n"};
    for (const std::string &text : texts) {
        // Cut to 40 bytes so that a failure does not print the 70000-byte text.
        SCOPED_TRACE(text.substr(0, 40));
        ToolRun r = run_oem_tool({"--chip=p.profile"}, {{"p.profile", text}});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("[chip-profile]\n"), std::string::npos) << r.err;
    }
}

// The board allots uart 0 to core 2 and uses GPIO 22, and kProfile has neither, so with --check it
// would give errors. The two runs are compared with each other rather than with fixed text, which
// covers the parsed output as well.
TEST(ChipChecks, WithoutCheckOnlyTheProfileIsRead)
{
    // A good profile changes nothing of a run without --check: the same
    // messages, status and bytes as without it.
    const std::string board = std::string(kHeader) + "uart\n    0 2 1\n    tx 22\n";
    ToolRun plain = run_oem_tool({"--input=b.cfg", "--output=o.bin", "--parse=o.bin"},
                                 {{"b.cfg", board}});
    ToolRun chip = run_oem_tool({"--input=b.cfg", "--chip=p.profile", "--output=o.bin",
                                 "--parse=o.bin"},
                                {{"b.cfg", board}, {"p.profile", kProfile}});
    EXPECT_EQ(chip.status, plain.status);
    EXPECT_EQ(chip.out, plain.out);
    EXPECT_EQ(chip.err, plain.err);
    EXPECT_EQ(chip.file("o.bin"), plain.file("o.bin"));
}

} // namespace
