// A whole generation run through the command line: the board configuration
// goes in, and the image bytes, standard error and exit status come out.
// The tables the tool stores are compared with tables built here byte by
// byte, and the tables stored as differences are rebuilt on their base.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "oem_common.h"
#include "run_tool.h"

namespace {

using image::bytes;
using image::kBlockLen;
using image::kBlockTable;
using image::kHeaderLen;
using image::kTableLen;
using image::read_chain;
using image::Records;
using image::Table;

constexpr size_t kLimitAfterBlock = 3001;
constexpr size_t kUart = offsetof(iot_board_info_v1_t, uart);
constexpr uint8_t X = 0xFF;

const std::string kFullTable = "rc_hdr\n    hw_ver 1\n    mode 0\n";

std::string diff_table(int version, int base)
{
    return "rc_hdr\n    hw_ver " + std::to_string(version) + "\n    mode 1\n    d_hw_ver " +
           std::to_string(base) + "\n";
}

// ------------------------------------------------------------ sample boards

// Board 12, two tables: a full one and a differential one on top of it.
TEST(CompilerExample, BlockFieldsAndBothTables)
{
    std::string image = compiled_image(read_file(source_path("tests/boards/board12.cfg")));
    ASSERT_GE(image.size(), kBlockLen);

    std::string block = image.substr(0, kBlockLen);
    EXPECT_EQ(hex(block.substr(198, 2)), "0c 04") << "board id 12, resource version 1";
    EXPECT_EQ(hex(block.substr(8, 4)), "03 00 00 00") << "module type 3";
    EXPECT_EQ(block.substr(44, 2), "BA") << "vendor code AB, high byte first";
    // Clear what the tool sets (check byte, module type, vendor code, board
    // id and version, the table): nothing else may be left.
    std::string untouched = block;
    const std::pair<size_t, size_t> fields[] = {{0, 1}, {8, 4}, {44, 2}, {198, 2},
                                                {kBlockTable, kTableLen}};
    for (const auto &[at, len] : fields)
        untouched.replace(at, len, len, '\0');
    EXPECT_EQ(untouched, std::string(kBlockLen, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(block[0]),
              iot_getcrc8(reinterpret_cast<const uint8_t *>(block.data()) + 1, kBlockLen - 1));

    Table first = Table()
                      .hw_version(1)
                      .mode(0)
                      .pin(0, {5, 0, X, X, X, 2})
                      .pin(1, {10, X, 0, X, 1, X})
                      .pin(2, {11, X, 0, 1, X, X})
                      .pin(3, {20, X, 0, 25, 48, X})
                      .pin(4, {21, X, 0, X, 47, X})
                      .entry(&iot_board_info_v1_t::uart, 0, 0, 1)
                      .entry(&iot_board_info_v1_t::i2c, 1, 1, 0);
    std::vector<image::ChainTable> chain = read_chain(image);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(hex(chain[0].stored), hex(first.sealed(626, true)));

    Table second = Table(first)
                       .hw_version(2)
                       .mode(1)
                       .diff_hw_ver(1)
                       .entry(&iot_board_info_v1_t::uart, 2, 1, 1)
                       .pin(5, {12, X, 0, X, 5, X})
                       .pin(6, {30, X, 0, 47, X, X});
    EXPECT_EQ(hex(chain[1].complete), hex(second.sealed(20, false)));
    // Pin slots 5 and 6 differ 2 bytes apart and join; UART2 stands alone.
    EXPECT_EQ(chain[1].records, (Records{{image::pin_at(5), 10}, {kUart + 4, 2}}));
    EXPECT_EQ(image.size(), kBlockLen + kHeaderLen + 20);
}

// One full and one differential table, byte for byte.
TEST(CompilerExample, TwoTablesByteForByte)
{
    std::string image = compiled_image(read_file(source_path("tests/boards/two_tables.cfg")));

    Table first = Table()
                      .put(0, bytes({0x58, 0xB3, 0xF7, 0xEC, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0x72, 0x02, 0xFC, 0xFF}))
                      .pin(0, {0x05, 0x00, 0x00, 0xFF, 0x03, 0x00})
                      .entry(&iot_board_info_v1_t::uart, 0, 0x00, 0x01);
    std::string expected = std::string(1, '\x89') + std::string(kBlockTable - 1, '\0') +
                           first.raw() + std::string(kBlockLen - kBlockTable - kTableLen, '\0') +
                           bytes({0xCF, 0xCC, 0x16, 0xBE, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
                                  0x00, 0x00, 0x0F, 0x00, 0xF9, 0xFF,
                                  0x11, 0x00, 0x05, 0x00, 0x01, 0x00, 0xFF, 0x03, 0x02,
                                  0x84, 0x01, 0x02, 0x00, 0x01, 0x02});
    ASSERT_EQ(image.size(), 1062u);
    EXPECT_EQ(hex(image), hex(expected));
}

TEST(CompilerExample, BundledBoardCompilesAndEveryCheckPasses)
{
    ToolRun run = run_oem_tool({"--input=board.cfg", "--output=board.bin", "--parse=board.bin"},
                               {{"board.cfg", read_file(source_path("examples/board.cfg"))}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("total of 3 resource table\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("parse hw version:0x00000002\n"), std::string::npos);
    // Three tables in the walk and the rebuilt version 2 once more.
    size_t passes = 0;
    for (size_t at = 0; (at = run.out.find("resource crc check pass\n", at)) != std::string::npos;
         at++)
        passes++;
    EXPECT_EQ(passes, 4u) << run.out;
}

// ---------------------------------------------------------------- the merge

TEST(CompilerMerge, SingleFullTableStaysInTheBlock)
{
    std::string image = compiled_image(kFullTable + "uart\n    0 0 1\n");
    EXPECT_EQ(image.size(), kBlockLen);
    Table expected = Table().hw_version(1).mode(0).entry(&iot_board_info_v1_t::uart, 0, 0, 1);
    EXPECT_EQ(hex(read_chain(image)[0].stored), hex(expected.sealed(626, false)));
}

TEST(CompilerMerge, SecondFullTableIsStoredWhole)
{
    std::string image = compiled_image(kFullTable + "rc_hdr\n    hw_ver 2\n    mode 0\n"
                                              "uart\n    1 0 1\n");
    ASSERT_EQ(image.size(), kBlockLen + kTableLen);
    Table first = Table().hw_version(1).mode(0);
    Table second = Table().hw_version(2).mode(0).entry(&iot_board_info_v1_t::uart, 1, 0, 1);
    EXPECT_EQ(hex(read_chain(image)[0].stored), hex(first.sealed(626, true)));
    EXPECT_EQ(hex(image.substr(kBlockLen)), hex(second.sealed(626, false)));
}

// What the stored differential table of a board looks like, for boards whose
// second table is differential on the first.
struct DiffCase {
    const char *what;
    std::string changes; // lines of the differential table after its header
    Records records;
};

TEST(CompilerMerge, DiffRecordsAndTheGapRule)
{
    const DiffCase cases[] = {
        {"equal to its base: header only", "", {}},
        {"3 equal bytes between two changes join them", "uart\n    0 0 255\n    2 0 255\n",
         {{kUart, 5}}},
        {"4 equal bytes between two changes split them", "uart\n    0 0 255\n    2 255 1\n",
         {{kUart, 1}, {kUart + 5, 1}}},
        {"a change at the first body byte", "gpio\n    0 255 255\n", {{16, 1}}},
        {"a change at the last entry", "wdg\n    2 1 1\n", {{622, 2}}},
    };
    for (const DiffCase &c : cases) {
        std::string image = compiled_image(kFullTable + diff_table(2, 1) + c.changes);
        std::vector<image::ChainTable> chain = read_chain(image);
        ASSERT_EQ(chain.size(), 2u) << c.what;
        const image::ChainTable &stored = chain[1];
        size_t records_len = 0;
        for (const auto &r : c.records)
            records_len += 4 + r.second;
        EXPECT_EQ(image.size(), kBlockLen + kHeaderLen + records_len) << c.what;
        EXPECT_EQ(stored.length, records_len) << c.what;
        EXPECT_EQ(hex(stored.stored.substr(14, 2)), "f9 ff") << c.what;
        EXPECT_EQ(stored.records, c.records) << c.what;
        // The CRC covers the complete table, rebuilt on its base.
        const std::string &table = stored.complete;
        EXPECT_EQ(hex(table.substr(4, 8)), "02 00 00 00 01 00 00 00") << c.what;
        EXPECT_EQ(image::read_le32(table, 0), image::table_crc(table)) << c.what;
    }
}

// A differential table on a differential base is encoded against the base's
// complete body, so it carries only its own change.
TEST(CompilerMerge, DifferentialBaseIsComparedWhole)
{
    std::string image = compiled_image(kFullTable + "uart\n    0 0 1\n" + diff_table(2, 1) +
                                 "uart\n    1 0 1\n" + diff_table(3, 2) + "uart\n    5 1 1\n");
    std::vector<image::ChainTable> chain = read_chain(image);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[2].records, (Records{{kUart + 10, 2}}));
    const std::string &third = chain[2].complete;
    EXPECT_EQ(hex(third.substr(kUart, 12)), "00 01 00 01 ff ff ff ff ff ff 01 01");
    EXPECT_EQ(hex(third.substr(12, 4)), "06 00 f9 ff");
}

// A table without a mode line keeps mode 3 from the fill and is differential;
// one with no key line at all has every header field all ones.
TEST(CompilerMerge, TableWithoutModeIsDifferential)
{
    std::string image = compiled_image(kFullTable + "rc_hdr\n    hw_ver 2\n    d_hw_ver 1\n");
    EXPECT_EQ(image.size(), kBlockLen + kHeaderLen);
    EXPECT_EQ(hex(read_chain(image).at(1).stored.substr(4)), "02 00 00 00 01 00 00 00 00 00 fb ff");

    // Any mode value but 0 stores 1, a negative one too.
    image = compiled_image(kFullTable + "rc_hdr\n    hw_ver 2\n    mode 2\n    d_hw_ver 1\n");
    EXPECT_EQ(hex(read_chain(image).at(1).stored.substr(14)), "f9 ff");
    image = compiled_image(kFullTable + "rc_hdr\n    hw_ver 2\n    mode -1\n    d_hw_ver 1\n");
    EXPECT_EQ(hex(read_chain(image).at(1).stored.substr(4)), "02 00 00 00 01 00 00 00 00 00 f9 ff");

    image = compiled_image("rc_hdr\n    mode 0\nrc_hdr\n");
    EXPECT_EQ(image.size(), kBlockLen + kHeaderLen);
    EXPECT_EQ(hex(read_chain(image).at(1).stored.substr(4)), "ff ff ff ff ff ff ff ff 00 00 fb ff");
}

// The mode is set by the last mode line: a table made full again after its
// d_hw_ver line keeps the copied body and is stored whole.
TEST(CompilerMerge, FullAgainAfterCopyIsStoredWhole)
{
    std::string image = compiled_image(kFullTable + "uart\n    0 0 1\n" + diff_table(2, 1) +
                                 "    mode 0\n");
    ASSERT_EQ(image.size(), kBlockLen + kTableLen);
    Table expected =
        Table().hw_version(2).diff_hw_ver(1).mode(0).entry(&iot_board_info_v1_t::uart, 0, 0, 1);
    EXPECT_EQ(hex(image.substr(kBlockLen)), hex(expected.sealed(626, false)));
}

TEST(CompilerMerge, ExactlyTheLimitAfterTheBlock)
{
    std::string board = read_file(source_path("tests/boards/limit_3001.cfg"));
    std::string image = compiled_image(board);
    EXPECT_EQ(image.size(), kBlockLen + kLimitAfterBlock);

    // Giving UART0 of the last table a purpose too adds one byte to its record.
    ToolRun run = compile_board(board + "    0 0 1\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "diff data length exceeded the limit\n\n");
    EXPECT_FALSE(run.has_file("oem.bin"));
}

TEST(CompilerMerge, AsManyTablesAsTheListHolds)
{
    std::string board = "rc_hdr\n    mode 0\n";
    for (int i = 1; i < 128; i++)
        board += "rc_hdr\n";
    std::string image = compiled_image(board);
    EXPECT_EQ(image.size(), kBlockLen + 127 * kHeaderLen);
    EXPECT_EQ(hex(read_chain(image).at(127).stored.substr(14)), "fb ff") << "the last has no next";

    ToolRun run = compile_board(board + "rc_hdr\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "too many resource tables, line:130\n");
    EXPECT_FALSE(run.has_file("oem.bin"));
}

// Tables that share a version are fine while both ways of finding the base
// (first match, or nearest one after the block) see the same body.
TEST(CompilerMerge, SharedBaseVersionWithEqualBodiesIsAllowed)
{
    std::string board = read_file(source_path("tests/boards/shared_version.cfg"));
    ToolRun run = run_oem_tool({"--input=board.cfg", "--output=oem.bin", "--parse=oem.bin"},
                               {{"board.cfg", board}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // Version 5 twice after the block, with equal bodies but headers that
    // differ (a full table records a d_hw_ver it does not use): version 2's
    // records are those against either, and the image is exactly this one.
    Table v1 = Table().hw_version(1).mode(0).entry(&iot_board_info_v1_t::uart, 0, 0, 1);
    Table v5 = Table().hw_version(5).mode(0).entry(&iot_board_info_v1_t::uart, 1, 0, 1);
    Table v2 = Table(v5)
                   .hw_version(2)
                   .mode(1)
                   .diff_hw_ver(5)
                   .entry(&iot_board_info_v1_t::uart, 2, 1, 1);
    image::Image expected(v1);
    expected.full(Table(v5).diff_hw_ver(7));
    expected.full(v5);
    expected.diff(v2, v5);
    const std::string twice_after_block =
        kFullTable + "uart\n    0 0 1\n" +
        "rc_hdr\n    hw_ver 5\n    mode 0\n    d_hw_ver 7\nuart\n    1 0 1\n" +
        "rc_hdr\n    hw_ver 5\n    mode 0\nuart\n    1 0 1\n" + diff_table(2, 5) +
        "uart\n    2 1 1\n";
    run = run_oem_tool({"--input=board.cfg", "--output=oem.bin", "--parse=oem.bin"},
                       {{"board.cfg", twice_after_block}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex(run.file("oem.bin")), hex(expected.bytes()));
}

// ------------------------------------------------------------ build errors

TEST(CompilerMerge, RefusedBoards)
{
    const std::string two_version_1_tables = kFullTable + "uart\n    0 0 1\n" +
                                   "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 1 1\n";
    const ErrorCase cases[] = {
        {"no table at all", "general\n    bid 1\n", "no resource table defined\n"},
        {"empty file", "", "no resource table defined\n"},
        {"only comments and blank lines", "# nothing\n\n   \n", "no resource table defined\n"},
        {"first table without a mode line", "rc_hdr\n    hw_ver 1\n",
         "first resource table must be full\n"},
        {"first table differential", "rc_hdr\n    hw_ver 1\n    mode 1\n",
         "first resource table must be full\n"},
        // A mode 0 line lets d_hw_ver pass unchecked; mode 1 then makes the
        // table differential again, and the merge finds no earlier base.
        {"base version that no table has",
         kFullTable + "rc_hdr\n    hw_ver 2\n    mode 0\n    d_hw_ver 9\n    mode 1\n",
         "diff hw version(0x00000009) not match\n\n"},
        {"its own version as its base",
         kFullTable + "rc_hdr\n    hw_ver 0xab\n    mode 0\n    d_hw_ver 0xab\n    mode 1\n",
         "diff hw version(0x000000ab) not match\n\n"},
        {"a later table as its base",
         kFullTable + "rc_hdr\n    hw_ver 2\n    mode 0\n    d_hw_ver 3\n    mode 1\n" +
             "rc_hdr\n    hw_ver 3\n    mode 0\n",
         "diff hw version(0x00000003) not match\n\n"},
        {"two earlier tables of the base version with different bodies",
         two_version_1_tables + diff_table(2, 1), "diff hw version(0x00000001) is ambiguous\n\n"},
    };
    for (const ErrorCase &c : cases)
        expect_refused(c);
}

TEST(CompilerRun, InputFileErrors)
{
    ToolRun run = run_oem_tool({"--input=missing.cfg", "--output=oem.bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("error opening missing.cfg: ") + std::strerror(ENOENT) + "\n");
    EXPECT_TRUE(run.files.empty());

    // A directory opens for reading, but reading it fails.
    run = run_oem_tool({"--input=boards", "--output=oem.bin"}, {{"boards/a.cfg", kFullTable}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("error reading boards: ") + std::strerror(EISDIR) + "\n");
    EXPECT_FALSE(run.has_file("oem.bin"));
}

// ------------------------------------------------- several inputs in a run

// Each --input= builds afresh; only the general keys stay in the block.
TEST(CompilerRun, EachInputStartsAFreshBuild)
{
    const std::string first = "general\n    bid 12\n    vid AB\n" + kFullTable +
                              "rc_hdr\n    hw_ver 3\n    mode 0\n";
    const std::string second = "# second board\ngeneral\n    mid 7\n"
                               "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    0 0 1\n";
    ToolRun run = run_oem_tool({"--input=first.cfg", "--output=first.bin", "--input=second.cfg",
                                "--output=second.bin"},
                               {{"first.cfg", first}, {"second.cfg", second}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.file("first.bin").size(), kBlockLen + kTableLen);

    std::string image = run.file("second.bin");
    ASSERT_EQ(image.size(), kBlockLen) << "the first board's tables are gone";
    EXPECT_EQ(hex(image.substr(198, 2)), "0c 00") << "board id kept";
    EXPECT_EQ(image.substr(44, 2), "BA") << "vendor code kept";
    EXPECT_EQ(hex(image.substr(8, 4)), "07 00 00 00");
    Table expected = Table().hw_version(2).mode(0).entry(&iot_board_info_v1_t::uart, 0, 0, 1);
    EXPECT_EQ(hex(read_chain(image)[0].stored), hex(expected.sealed(626, false)));

    // Line numbers start again with each file.
    run = run_oem_tool({"--input=first.cfg", "--input=bad.cfg", "--output=oem.bin"},
                       {{"first.cfg", first}, {"bad.cfg", "# bad\nbogus\n"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ini file category data error, lines:2\n");
    EXPECT_FALSE(run.has_file("oem.bin"));

    // The current table is gone as well.
    run = run_oem_tool({"--input=first.cfg", "--input=bad.cfg", "--output=oem.bin"},
                       {{"first.cfg", first}, {"bad.cfg", "uart\n    0 0 1\n"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "no resource table for this line, line:2\n");
}

// A smaller build after a larger one leaves nothing of the larger behind,
// however many builds come between them.
TEST(CompilerRun, LaterSmallerBuildsKeepNothingOfAnEarlierLargerOne)
{
    const std::string three = kFullTable + "uart\n    0 0 1\n" + diff_table(2, 1) +
                              "uart\n    1 0 1\n" + "rc_hdr\n    hw_ver 3\n    mode 0\n";
    const std::string one = "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    0 1 1\n";
    const std::string alone = compiled_image(one);
    ASSERT_EQ(alone.size(), kBlockLen);
    ToolRun run = run_oem_tool(
        {"--input=three.cfg", "--input=one.cfg", "--input=one.cfg", "--output=oem.bin"},
        {{"three.cfg", three}, {"one.cfg", one}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex(run.file("oem.bin")), hex(alone));
}

// Runs oem_tool with `args` where the process may hold 20 descriptors.
ToolRun run_with_20_descriptors(const std::vector<std::string> &args, const FileMap &files)
{
    std::vector<std::string> sh_args = {"-c", "ulimit -n 20 && exec \"$0\" \"$@\"",
                                        OEM_TOOL_PATH};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    return run_program("/bin/sh", sh_args, files);
}

// Every action closes its file: 40 of each fit in 20 descriptors, whether
// they alternate or one kind follows another.
TEST(CompilerRun, FortyOfEachActionLeakNoDescriptors)
{
    const std::string board = kFullTable + "uart\n    0 0 1\n" + diff_table(2, 1) +
                              "uart\n    1 0 1\n";
    const FileMap files = {{"board.cfg", board}};
    const std::string expected = compiled_image(board);
    std::vector<std::string> pairs;
    for (int i = 0; i < 40; i++) {
        pairs.push_back("--input=board.cfg");
        pairs.push_back("--output=" + std::to_string(i) + ".bin");
    }
    ToolRun run = run_with_20_descriptors(pairs, files);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(hex(run.file(std::to_string(i) + ".bin")), hex(expected)) << i;

    const std::string report = run_oem_tool({"--parse=0.bin"}, {{"0.bin", expected}}).out;
    std::vector<std::string> runs = {"--input=board.cfg"};
    for (int i = 0; i < 40; i++)
        runs.push_back("--output=" + std::to_string(i) + ".bin");
    for (int i = 0; i < 40; i++)
        runs.push_back("--parse=0.bin");
    run = run_with_20_descriptors(runs, files);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(hex(run.file(std::to_string(i) + ".bin")), hex(expected)) << i;
    std::string reports;
    for (int i = 0; i < 40; i++)
        reports += report;
    EXPECT_EQ(run.out, reports);
}

} // namespace
