// --decompile= turns an image back into a board configuration that
// compiles into the same image, byte for byte, and refuses an image that
// no configuration can produce (or, after --force, marks what it cannot).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "run_tool.h"

namespace {

using image::bytes;
using image::Image;
using image::Table;

ToolRun decompile(const std::string &img, std::vector<std::string> options = {})
{
    options.push_back("--decompile=oem.bin");
    return run_oem_tool(options, {{"oem.bin", img}});
}

// Decompiles `img` and compiles the text again: the image must come back.
void expect_round_trip(const std::string &img)
{
    ToolRun text = decompile(img);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(text.err, "");
    std::string again = compiled_image(text.out);
    EXPECT_EQ(hex(again), hex(img)) << text.out;
    // The text of the image it gives back is the same text.
    EXPECT_EQ(decompile(again).out, text.out);
}

TEST(Decompile, EveryBundledBoardRoundTrips)
{
    std::vector<std::string> boards = source_configs("examples");
    std::vector<std::string> more = source_configs("tests/boards");
    boards.insert(boards.end(), more.begin(), more.end());
    ASSERT_GE(boards.size(), 4u);
    for (const std::string &board : boards) {
        ToolRun compiled = compile_board(read_file(board));
        if (compiled.status != 0)
            continue; // boards that exist to be refused
        SCOPED_TRACE(board);
        expect_round_trip(compiled.file("oem.bin"));
    }
}

// Boards made from a seed: several tables, each whole or on a random
// earlier base, with or without a mode line, allotments of every
// category, gpio allotments that drop a route, and pin lines of every
// signal word, some of them with a device number carried over.
std::string generated_board(unsigned seed)
{
    static const char *const categories[] = {"uart", "pwm", "adc", "ledc", "spi", "i2c",
                                             "spinlock", "dma", "gptimer", "mailbox", "wdg"};
    static const int highest[] = {7, 11, 19, 7, 3, 3, 15, 24, 11, 5, 2};
    static const struct {
        const char *category;
        const char *words[5];
    } signals[] = {
        {"uart", {"tx", "rx", "rts", "cts", nullptr}},
        {"spi", {"cs", "clk", "miso", "mosi", nullptr}},
        {"i2c", {"sda", "scl", nullptr}},
        {"pwm", {"pwma", "pwmb", nullptr}},
        {"ledc", {"ledout", nullptr}},
        {"zc", {"up_", "down_", nullptr}},
        {"pa", {"tx_en_", "rx_en_", "gain_", nullptr}},
    };
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string b = "general\n    bid " + std::to_string(pick(1024)) + "\n    mid " +
                    std::to_string(rng()) + "\n    vid " + char('A' + pick(26)) +
                    char('a' + pick(26)) + "\n    fver " + std::to_string(pick(64)) + "\n";
    const int tables = 1 + pick(4);
    std::vector<int> versions;
    for (int t = 0; t < tables; t++) {
        int version = 1 + pick(6);
        b += "rc_hdr\n    hw_ver " + std::to_string(version) + "\n";
        if (t == 0 || pick(3) == 0) {
            b += "    mode 0\n";
        } else {
            if (pick(4) != 0)
                b += "    mode 1\n"; // else no mode line: mode 3
            b += "    d_hw_ver " + std::to_string(versions[size_t(pick(t))]) + "\n";
        }
        versions.push_back(version);
        for (int line = pick(14); line > 0; line--) {
            if (pick(3) == 0) {
                b += "gpio\n    " + std::to_string(pick(40)) + " " + std::to_string(pick(3)) +
                     " " + std::to_string(pick(5)) + "\n";
            } else if (pick(3) == 0) {
                int c = pick(11);
                b += std::string(categories[c]) + "\n    " + std::to_string(pick(highest[c] + 1)) +
                     " " + std::to_string(pick(3)) + " " + std::to_string(pick(9)) + "\n";
            } else {
                const auto &s = signals[pick(7)];
                int words = 0;
                while (words < 5 && s.words[words])
                    words++;
                std::string word = s.words[pick(words)];
                if (word.back() == '_')
                    word += std::to_string(pick(3));
                b += std::string(s.category) + "\n";
                if (pick(2) == 0 && std::string(s.category) != "zc" &&
                    std::string(s.category) != "pa")
                    b += "    " + std::to_string(pick(4)) + " " + std::to_string(pick(3)) + " 1\n";
                b += "    " + word + " " + std::to_string(pick(48)) + "\n";
            }
        }
    }
    return b;
}

TEST(Decompile, GeneratedBoardsRoundTrip)
{
    int compiled = 0;
    for (unsigned seed = 1; seed <= 120; seed++) {
        ToolRun run = compile_board(generated_board(seed));
        if (run.status != 0)
            continue; // a base version that only comes later, say
        compiled++;
        SCOPED_TRACE("seed " + std::to_string(seed));
        expect_round_trip(run.file("oem.bin"));
    }
    EXPECT_GE(compiled, 60); // the generator must mostly make boards that compile
}

// Every vendor code a line can write comes back: a one-character code, a
// tab on either side (a filler keeps a trailing one from the end of the
// line), bytes of 0x80 and above.
TEST(Decompile, VendorCodesRoundTrip)
{
    for (const char *vid : {"Z", "\tB", "A\tz", "A\rzz", "\x80\xff", "#!", "\r BA"}) {
        SCOPED_TRACE(hex(vid));
        const std::string img = compiled_image(std::string("general\n    vid ") + vid +
                                               "\nrc_hdr\n    mode 0\n");
        ASSERT_FALSE(img.empty());
        expect_round_trip(img);
    }
}

const char *const kNoVersion2 = "rc_hdr\n    hw_ver 0x10\n    mode 0\n"
                                "uart\n    0 0 1\n    tx 10\n";

TEST(Decompile, AnImageWithoutVersion2)
{
    expect_round_trip(compiled_image(kNoVersion2));
}

TEST(Decompile, LaterOutputWritesTheImageRead)
{
    const std::string img = compiled_image(read_file(source_path("examples/board.cfg")));
    ToolRun run = run_oem_tool({"--decompile=oem.bin", "--output=copy.bin"}, {{"oem.bin", img}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(hex(run.file("copy.bin")), hex(img));
}

TEST(Decompile, TheHeaderCommentEscapesTheFileName)
{
    const std::string img = compiled_image(kNoVersion2);
    ToolRun run = run_oem_tool({"--decompile=a\nb\\c.bin"}, {{"a\nb\\c.bin", img}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "# Board configuration of a\\nb\\\\c.bin, written by oem_tool --decompile=.");
}

// Every byte outside 0x20..0x7E is an escape of two hexadecimal digits.
TEST(Decompile, TheHeaderCommentEscapesEveryByteOutsidePrintableAscii)
{
    const std::string img = compiled_image(kNoVersion2);
    const struct {
        char byte;
        const char *shown;
    } cases[] = {{'\x01', "\\x01"}, {'\x10', "\\x10"}, {'\x7f', "\\x7f"},
                 {'\x80', "\\x80"}, {'\xff', "\\xff"}, {'~', "~"}, {' ', " "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string name = std::string("a") + c.byte + ".bin";
        ToolRun run = run_oem_tool({"--decompile=" + name}, {{name, img}});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
                  std::string("# Board configuration of a") + c.shown +
                      ".bin, written by oem_tool --decompile=.");
    }
}

// Boards at the edges of a table: each image comes back, from the text
// whose last table is given here.
TEST(Decompile, EdgesOfTheTablesRoundTrip)
{
    const std::string diff_header = "rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\n";
    const std::string diff_text =
        "rc_hdr\n    hw_ver 0x00000002\n    mode 1\n    d_hw_ver 0x00000001\n";
    std::string sixty_one_pins = "rc_hdr\n    hw_ver 1\n    mode 0\ngpio\n";
    for (int gpio = 0; gpio < 61; gpio++)
        sixty_one_pins += "    " + std::to_string(gpio) + " 0 1\n";
    const struct {
        const char *what;
        std::string board;
        std::string last_table;
    } cases[] = {
        {"a slot that holds only its GPIO", "rc_hdr\n    mode 0\ngpio\n    3 255 255\n",
         "rc_hdr\n    hw_ver 0xffffffff\n    mode 0\n"
         "gpio\n    # GPIO 3 owned by core 255, purpose 255\n    3 255 255\n"},
        {"a slot that holds only its GPIO, in a differential table",
         "rc_hdr\n    hw_ver 1\n    mode 0\n" + diff_header + "gpio\n    3 255 255\n",
         diff_text + "gpio\n    # GPIO 3 owned by core 255, purpose 255\n    3 255 255\n"},
        {"the 62nd pin slot in a differential table",
         sixty_one_pins + diff_header + "uart\n    0 0 1\n    tx 100\n",
         diff_text + "uart\n    0 0 1\n    # GPIO 100: uart 0 tx, output GPIO_MTX_UART0_TXD_OUT\n"
                     "    tx 100\n"},
        {"a device number equal to its category's entry count",
         "rc_hdr\n    hw_ver 1\n    mode 0\npwm\n    8 0 1\nledc\n    ledout 24\n",
         "rc_hdr\n    hw_ver 0x00000001\n    mode 0\npwm\n"
         "    # device 8 for the pin line below; this line rewrites the entry's final value\n"
         "    8 0 1\nledc\n    # GPIO 24: ledc 8 ledout, output GPIO_MTX_LED8_OUT\n    ledout 24\n"},
        {"a gpio allotment that drops only a function",
         "rc_hdr\n    hw_ver 1\n    mode 0\npwm\n    6 0 1\n    pwma 10\n" + diff_header +
             "gpio\n    10 255 255\n",
         diff_text + "gpio\n    # GPIO 10 owned by core 255, purpose 255\n    10 255 255\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string img = compiled_image(c.board);
        ASSERT_FALSE(img.empty());
        expect_round_trip(img);
        const std::string text = decompile(img).out;
        EXPECT_EQ(text.substr(text.rfind("rc_hdr\n")), c.last_table);
    }
}

// A bad image stops the decompiler as it stops an inspection, and nothing
// goes to standard output.
TEST(Decompile, ImagesThatFailTheirChecks)
{
    std::string img = compiled_image(read_file(source_path("examples/board.cfg")));
    struct Case {
        const char *what;
        size_t at;
    } cases[] = {{"the check byte", 0}, {"a byte of the second table", 1031 + 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string broken = img;
        broken[c.at] = char(broken[c.at] ^ 1);
        ToolRun parse = run_oem_tool({"--parse=oem.bin"}, {{"oem.bin", broken}});
        ToolRun run = decompile(broken);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, parse.err);
        EXPECT_NE(run.err, "");
    }
}

// Images no configuration can produce, each with where it differs.
Table table_v1()
{
    return Table().hw_version(1).mode(0).pin(0, {10, 0xFF, 0, 0xFF, 1, 0xFF}).entry(
        &iot_board_info_v1_t::uart, 0, 0, 1);
}

struct Refusal {
    const char *what;
    std::string image;
    int table;
    size_t offset;
};

std::vector<Refusal> refusals()
{
    std::vector<Refusal> cases;
    cases.push_back({"a block field the tool never sets", Image(table_v1()).block_bytes(12, bytes({1})).bytes(),
                     -1, 12});
    cases.push_back({"a space as vendor character", Image(table_v1()).vendor("A ").bytes(), -1, 44});
    cases.push_back({"a line feed as vendor character", Image(table_v1()).vendor("\nA").bytes(), -1, 44});
    cases.push_back({"byte 45 zero with byte 44 set", Image(table_v1()).vendor(std::string("A\0", 2)).bytes(), -1, 44});
    cases.push_back({"a function selector no line writes",
                     Image(Table(table_v1()).pin(0, {10, 0xFF, 5, 0xFF, 1, 0xFF})).bytes(), 0,
                     image::kBlockTable + image::pin_at(0) + 2});
    cases.push_back({"a free slot before a used one",
                     Image(Table(table_v1()).pin(0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).pin(1, {11, 0xFF, 0, 1, 0xFF, 0xFF})).bytes(),
                     0, image::kBlockTable + image::pin_at(0)});
    cases.push_back({"padding that is not the fill",
                     Image(Table(table_v1()).put(630, bytes({0}))).bytes(), 0, image::kBlockTable + 630});
    {
        // Records split where the compiler joins them: 3 equal bytes apart.
        Table v2 = Table(table_v1()).hw_version(2).mode(1).diff_hw_ver(1).put(100, bytes({1})).put(104, bytes({2}));
        Image img(table_v1());
        img.diff(v2, image::record(100, bytes({1})) + image::record(104, bytes({2})));
        // The compiler's single record is shorter: the length is the first to differ.
        cases.push_back({"diff records the compiler would join", img.bytes(), 1, 1031 + 12});
    }
    {
        Table v2 = Table(table_v1()).hw_version(2).mode(2).diff_hw_ver(1);
        Image img(table_v1());
        img.diff(v2, table_v1());
        cases.push_back({"mode 2", img.bytes(), 1, 1031 + 14});
    }
    {
        Image img(table_v1());
        img.full(Table(table_v1()).hw_version(2)).length(0);
        cases.push_back({"a full table whose length is not 626", img.bytes(), 1, 1031 + 12});
    }
    {
        // Version 1 in the block and after it with another body: a device
        // and the walk would rebuild version 2 on different bases.
        Image img(table_v1());
        img.full(Table(table_v1()).hw_version(1).entry(&iot_board_info_v1_t::dma, 3, 1, 1));
        img.diff(Table(table_v1()).hw_version(2).mode(1).diff_hw_ver(1), table_v1());
        cases.push_back({"a base the device reads elsewhere", img.bytes(), 2, 1031 + 642});
    }
    cases.push_back({"bytes after the chain", Image(table_v1()).bytes() + bytes({0}), -1, 1031});
    return cases;
}

TEST(Decompile, ImagesNoConfigurationCanProduce)
{
    for (const Refusal &c : refusals()) {
        SCOPED_TRACE(c.what);
        ToolRun parse = run_oem_tool({"--hw-ver=none", "--parse=oem.bin"}, {{"oem.bin", c.image}});
        ASSERT_EQ(parse.status, 0) << parse.err; // the image itself passes its checks
        ToolRun run = decompile(c.image);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "image cannot be reproduced as a board configuration, table:" +
                               std::to_string(c.table) + ", offset:" +
                               std::to_string(c.offset) + "\n");
    }
}

// --force prints what a configuration can say: everything but the marked
// bytes comes back, and a later --output= still writes the image read.
TEST(Decompile, ForcePrintsWhatALineCanWrite)
{
    const std::string img = Image(table_v1()).board_id(7).block_bytes(12, bytes({1})).bytes();
    ToolRun run = run_oem_tool({"--force", "--decompile=oem.bin", "--output=copy.bin"},
                               {{"oem.bin", img}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "oem.bin: warning: image cannot be reproduced as a board configuration, "
                       "table:-1, offset:12; printed with 1 byte range(s) marked \"# not "
                       "reproduced\"\n");
    EXPECT_NE(run.out.find("\n# not reproduced: file offset 12 to 12, the image holds 01\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(hex(run.file("copy.bin")), hex(img));

    std::string expected = img;
    expected[12] = 0;
    expected[0] = char(iot_getcrc8(reinterpret_cast<const uint8_t *>(expected.data()) + 1,
                                   image::kBlockLen - 1));
    EXPECT_EQ(hex(compiled_image(run.out)), hex(expected));
}

// The warning spells the file name as the header comment does.
TEST(Decompile, TheForcedWarningEscapesTheFileName)
{
    const std::string img = Image(table_v1()).block_bytes(12, bytes({1})).bytes();
    ToolRun run = run_oem_tool({"--force", "--decompile=a\tb.bin"}, {{"a\tb.bin", img}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.substr(0, run.err.find(':')), "a\\tb.bin");
    EXPECT_EQ(run.out.substr(0, run.out.find(',')), "# Board configuration of a\\tb.bin");
}

// The text marks 64 ranges at most; the warning counts the rest.
TEST(Decompile, ForceCountsTheRangesItDoesNotMark)
{
    Image image(table_v1());
    for (size_t k = 0; k < 70; k++)
        image.block_bytes(12 + 2 * k, bytes({1}));
    ToolRun run = run_oem_tool({"--force", "--decompile=oem.bin"}, {{"oem.bin", image.bytes()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "oem.bin: warning: image cannot be reproduced as a board configuration, "
                       "table:-1, offset:12; printed with 64 byte range(s) marked \"# not "
                       "reproduced\"; 6 more range(s) not marked\n");
    size_t marked = 0;
    for (size_t at = run.out.find("\n# not reproduced: "); at != std::string::npos;
         at = run.out.find("\n# not reproduced: ", at + 1))
        marked++;
    EXPECT_EQ(marked, 64u);
    EXPECT_NE(run.out.find("\n# not reproduced: file offset 138 to 138, the image holds 01\n"),
              std::string::npos);
    EXPECT_EQ(run.out.find("file offset 140 to 140"), std::string::npos);
}

// A name whose escapes do not fit one line of the compiler is cut in the
// header comment, and the text still compiles into the image.
TEST(Decompile, AFileNameTooLongForALineIsCut)
{
    std::string dirs;
    for (int k = 0; k < 1000; k++)
        dirs += "./";
    const struct {
        const char *what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"a long name", dirs + "x.bin", dirs.substr(0, 1979) + "..."},
        {"a name long with its escapes", dirs.substr(0, 1200) + std::string(200, '\x01') + ".bin",
         dirs.substr(0, 1200) + [] {
             std::string e;
             for (int k = 0; k < 195; k++)
                 e += "\\x01";
             return e;
         }() + "..."},
    };
    const std::string img = compiled_image(kNoVersion2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = run_oem_tool({"--decompile=" + c.name}, {{c.name, img}});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string first = run.out.substr(0, run.out.find('\n') + 1);
        EXPECT_EQ(first, "# Board configuration of " + c.shown +
                             ", written by oem_tool --decompile=.\n");
        EXPECT_LE(first.size(), 2047u);
        EXPECT_EQ(hex(compiled_image(run.out)), hex(img));
    }
}

// A range that reaches past the 4096 bytes an inspection reads cannot name
// its last byte; one that ends at byte 4095 does.
TEST(Decompile, ForcedRangesEndAtTheBytesRead)
{
    const std::string img = compiled_image(kNoVersion2);
    const struct {
        size_t size;
        const char *end;
    } cases[] = {{4095, "to 4094"}, {4096, "to 4095"}, {4097, "to the end of the file"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string padded = img + std::string(c.size - img.size(), '\0');
        ToolRun run = run_oem_tool({"--force", "--decompile=oem.bin"}, {{"oem.bin", padded}});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(std::string("\n# not reproduced: file offset 1031 ") + c.end +
                               ", the image holds 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                               "00 ...\n"),
                  std::string::npos)
            << run.out;
    }
}

} // namespace
