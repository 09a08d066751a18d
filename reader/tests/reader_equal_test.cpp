// The C reader against the tool's image model, in process: on every image
// of examples/, tests/boards/, the fixtures below and the fuzz corpora (as
// they are and resealed), for every hardware version of each image and
// one it lacks, both give the same table and the same class of error.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "oem_compile.h"
#include "reader_compare.h"

// The driver defines the run's block next to main(); the compiler this
// test calls fills it, so the test defines it instead.
iot_oem_cfg_t oemcfg;

namespace {

namespace fs = std::filesystem;
using image::bytes;
using image::Image;
using image::le32;
using image::record;
using image::Table;

struct Sample {
    std::string name;
    std::string bytes;
};

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> files_in(const fs::path &dir, const std::string &ext)
{
    std::vector<fs::path> out;
    for (const auto &entry : fs::directory_iterator(dir))
        if (ext.empty() || entry.path().extension() == ext)
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Sample> compiled_boards()
{
    std::vector<Sample> out;
    for (const char *dir : {"examples", "tests/boards"})
        for (const fs::path &cfg : files_in(fs::path(OEM_TOOL_SOURCE_DIR) / dir, ".cfg")) {
            std::string text = read_file(cfg);
            std::vector<uint8_t> img(COMPILED_IMAGE_MAX);
            uint32_t len = 0;
            auto error = std::make_unique<compile_error_t>();
            if (oem_compile_text(text.data(), text.size(), img.data(), &len, error.get()))
                out.push_back({cfg.string(), std::string(img.begin(), img.begin() + len)});
            else
                ADD_FAILURE() << cfg << " does not compile: " << error->message;
        }
    return out;
}

std::vector<Sample> corpus_images()
{
    std::vector<Sample> out;
    for (const char *dir : {"image", "image_sealed", "reader"})
        for (const fs::path &file : files_in(fs::path(OEM_TOOL_SOURCE_DIR) / "fuzz/corpus" / dir, "")) {
            std::string raw = read_file(file);
            out.push_back({file.string(), raw});
            std::string sealed = raw;
            reader_compare::reseal(reinterpret_cast<uint8_t *>(sealed.data()), sealed.size());
            out.push_back({file.string() + " resealed", sealed});
        }
    return out;
}

Table table(uint32_t version, unsigned mode)
{
    return Table().hw_version(version).mode(mode).pin(0, {10, 0, 0, 0xFF, 1, 0xFF});
}

// Small images, each with one thing that matters wrong or unusual.
std::vector<Sample> fixtures()
{
    std::vector<Sample> out;
    Table v1 = table(1, 0).entry(&iot_board_info_v1_t::uart, 0, 0, 1);
    Table v2 = Table(v1).hw_version(2).mode(1).diff_hw_ver(1).pin(1, {11, 0, 0, 1, 0xFF, 2});
    Table v3 = Table(v2).hw_version(3).diff_hw_ver(2).entry(&iot_board_info_v1_t::i2c, 1, 1, 4);
    {
        Image img(v1);
        img.diff(v2, v1);
        img.diff(v3, v2);
        out.push_back({"three levels", img.bytes()});
        out.push_back({"check byte wrong", Image(img).check_byte(0).bytes()});
        out.push_back({"cut inside the block", img.bytes().substr(0, 500)});
        out.push_back({"cut inside the last table", img.bytes().substr(0, img.bytes().size() - 3)});
    }
    {
        Image img(v1);
        img.diff(v2, v1).crc(0);
        out.push_back({"table CRC-32 wrong", img.bytes()});
    }
    {
        Image img(v1);
        img.diff(Table(v2).diff_hw_ver(9), v1);
        out.push_back({"no base", img.bytes()});
    }
    {
        Image img(v1);
        img.diff(v2, v1).length(700);
        out.push_back({"diff length 700", img.bytes()});
    }
    {
        Image img(v1);
        img.diff(v2, image::record_head(16, 10) + bytes({1, 2}));
        out.push_back({"record past its data", img.bytes()});
        Image past(v1);
        past.diff(v2, record(640, bytes({1, 2, 3, 4})));
        out.push_back({"record past the table", past.bytes()});
        Image cut(v1);
        cut.diff(v2, bytes({16, 0}));
        out.push_back({"record head cut short", cut.bytes()});
    }
    {
        // 128 tables after the block, each 16 bytes: the walk stops at the
        // 129th, a device still finds every one of them.
        Image img(v1);
        for (uint32_t v = 2; v <= 129; v++)
            img.diff(Table(v1).hw_version(v).mode(1).diff_hw_ver(1), std::string());
        out.push_back({"129 tables", img.bytes()});
        // 128 tables, each on the one before: the deepest chain of bases,
        // a pin added every 16 tables.
        Image deep(v1);
        Table last = v1;
        for (uint32_t v = 2; v <= 128; v++) {
            Table next = Table(last).hw_version(v).mode(1).diff_hw_ver(v - 1);
            if (v % 16 == 0)
                next.pin(v / 16, {uint8_t(v), 0, 0, 0xFF, uint8_t(v), 0xFF});
            deep.diff(next, last);
            last = next;
        }
        std::string deep_bytes = deep.bytes();
        EXPECT_EQ(oem_check_image(reinterpret_cast<const uint8_t *>(deep_bytes.data()),
                                  deep_bytes.size()),
                  OEM_OK);
        out.push_back({"128 tables deep", deep_bytes});
    }
    {
        // Four whole tables and a long differential one: within the 4096
        // bytes the walk reads, past the 3001 a device reads.
        Image img(v1);
        for (uint32_t v = 4; v <= 7; v++)
            img.full(table(v, 0));
        img.diff(v2, image::filler_records(v1, 440));
        out.push_back({"past 3001 bytes after the block", img.bytes()});
        // The last table ends 3001, then 3002 bytes after the block.
        for (uint16_t data_len : {413, 414}) {
            Image edge(v1);
            for (uint32_t v = 4; v <= 7; v++)
                edge.full(table(v, 0));
            edge.diff(v2, image::filler_records(v1, data_len));
            out.push_back({"ends " + std::to_string(2588 + data_len) + " bytes after the block",
                           edge.bytes()});
        }
        Image past(v1);
        for (uint32_t v = 4; v <= 8; v++)
            past.full(table(v, 0));
        out.push_back({"past 4096 bytes", past.bytes()});
    }
    {
        // The walk takes the block's table as the base of version 1, a
        // device the nearer whole table of version 1.
        Image img(v1);
        img.full(Table(v1).pin(5, {20, 1, 0, 0xFF, 3, 0xFF}));
        img.diff(v2, v1);
        out.push_back({"bases differ", img.bytes()});
        // Two whole tables of the base version after the block: the walk
        // takes the first, a device the nearest.
        Image two(v1);
        Table v5 = table(5, 0);
        two.full(v5);
        two.full(Table(v5).pin(5, {20, 1, 0, 0xFF, 3, 0xFF}));
        two.diff(Table(v2).diff_hw_ver(5), v5);
        out.push_back({"two bases after the block", two.bytes()});
    }
    {
        // Records that write the rebuilt header: have_next on the last
        // table, and a hw_version that only the rebuilt table carries.
        Image img(v1);
        img.diff(v2, record(14, bytes({0xFD})));
        out.push_back({"record sets have_next", img.bytes()});
        Image renamed(v1);
        renamed.diff(v2, record(4, le32(7)));
        renamed.diff(Table(v3).diff_hw_ver(7), v2);
        out.push_back({"record renames a table", renamed.bytes()});
    }
    {
        Image img(v1);
        img.full(table(4, 0)).length(100);
        img.diff(Table(v2).mode(3), v1);
        out.push_back({"whole table with length 100, then mode 3", img.bytes()});
    }
    {
        Image img(v1);
        img.first().have_next(true);
        out.push_back({"block says another table follows", img.bytes()});
    }
    return out;
}

void expect_equal(const std::vector<Sample> &samples, reader_compare::Seen *seen)
{
    for (const Sample &s : samples)
        EXPECT_EQ(reader_compare::compare_with_tool(
                      reinterpret_cast<const uint8_t *>(s.bytes.data()), s.bytes.size(), seen),
                  "")
            << s.name;
}

TEST(ReaderEqualsTool, CompiledBoards)
{
    std::vector<Sample> boards = compiled_boards();
    ASSERT_FALSE(boards.empty());
    reader_compare::Seen seen;
    expect_equal(boards, &seen);
    // Every image the tool writes passes the reader's check.
    EXPECT_EQ(seen.check, std::set<int>{OEM_OK});
}

TEST(ReaderEqualsTool, FixturesReachEveryError)
{
    reader_compare::Seen seen;
    expect_equal(fixtures(), &seen);
    for (const reader_compare::CodePair &c : reader_compare::kCodes)
        if (c.image != IMAGE_NO_VERSION) {
            EXPECT_TRUE(seen.check.count(c.reader)) << "no fixture gives " << oem_strerror(c.reader);
        }
    for (int code : {OEM_OK, OEM_ERR_RANGE, OEM_ERR_RECORD, OEM_ERR_NO_VERSION})
        EXPECT_TRUE(seen.find.count(code)) << "no fixture's table gives " << oem_strerror(code);
}

TEST(ReaderEqualsTool, FuzzCorpora)
{
    std::vector<Sample> corpus = corpus_images();
    ASSERT_FALSE(corpus.empty());
    expect_equal(corpus, nullptr);
}

// A table as a device reads it through the accessors: the pin that
// carries UART0 RX on version 2 of the three-level fixture.
TEST(ReaderAccessors, ReadTheRebuiltTable)
{
    std::string img = fixtures().front().bytes;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(img.data());
    uint8_t t[OEM_TABLE_SIZE];
    ASSERT_EQ(oem_check_image(p, img.size()), OEM_OK);
    ASSERT_EQ(oem_find_table(p, img.size(), 3, t), OEM_OK);
    EXPECT_EQ(oem_check_table(t), OEM_OK);
    EXPECT_EQ(oem_table_hw_version(t), 3u);
    EXPECT_EQ(oem_table_signal_pin(t, OEM_MATRIX_INPUT, 1), 1);
    EXPECT_EQ(oem_table_signal_pin(t, OEM_MATRIX_OUTPUT, 1), 0);
    oem_instance_t i2c1;
    ASSERT_EQ(oem_table_instance(t, OEM_I2C, 1, &i2c1), OEM_OK);
    EXPECT_EQ(i2c1.core, 1);
    EXPECT_EQ(i2c1.purpose, 4);
}

} // namespace
