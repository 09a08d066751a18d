// inspect() in process: how far it gets over an image and what stopped it,
// as values, for images built from named fields. Every report prints this
// result, so a step it takes wrongly shows in all of them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "inspector_examples.h"
#include "oem_compile.h"
#include "oem_inspect.h"

namespace {

using image::Image;
using image::record_head;
using image::Table;
using inspector::two_table_v1;
using inspector::two_table_v2;

struct InspectCase {
    const char *what;
    std::string image;
    hw_ver_choice_t choice;
    uint8_t stage;
    uint8_t error;
    int32_t crc_failed;
    uint32_t views;
};

std::vector<InspectCase> cases()
{
    const hw_ver_choice_t v2 = {HW_VER_ONE, 2}, all = {HW_VER_ALL, 0}, none = {HW_VER_NONE, 0};
    Image good = inspector::two_table_image();
    Image bad_block = good;
    bad_block.check_byte(0);
    Image no_base(two_table_v1());
    no_base.diff(Table(two_table_v2()).diff_hw_ver(9), two_table_v1());
    Image bad_crc(two_table_v1());
    bad_crc.diff(two_table_v2(), two_table_v1()).crc(0x12345678);
    Image bad_record(two_table_v1());
    bad_record.diff(two_table_v2(), record_head(640, 8));
    return {
        {"a sound image, version 2", good.bytes(), v2, INSPECT_DONE, IMAGE_OK, -1, 1},
        {"every version, in chain order", good.bytes(), all, INSPECT_DONE, IMAGE_OK, -1, 2},
        {"no view asked for", good.bytes(), none, INSPECT_DONE, IMAGE_OK, -1, 0},
        {"a version no table has", good.bytes(), {HW_VER_ONE, 7}, INSPECT_VERIFIED,
         IMAGE_NO_VERSION, -1, 1},
        {"a wrong check byte stops before the walk", bad_block.bytes(), v2, INSPECT_READ,
         IMAGE_BLOCK_CHECK, -1, 0},
        {"a base no table has stops the walk", no_base.bytes(), v2, INSPECT_BLOCK, IMAGE_NO_BASE,
         -1, 0},
        {"a record past the table stops the walk", bad_record.bytes(), v2, INSPECT_BLOCK,
         IMAGE_RECORD_RANGE, -1, 0},
        {"a CRC-32 that fails stops before the views", bad_crc.bytes(), v2,
         INSPECT_WALKED, IMAGE_TABLE_CRC, 1, 0},
    };
}

// The first 4096 bytes of a file, zero behind its end, as an action reads.
std::vector<uint8_t> file_bytes(const std::string &img)
{
    std::vector<uint8_t> bytes(IMAGE_BUF_SIZE, 0);
    std::memcpy(bytes.data(), img.data(), img.size() < bytes.size() ? img.size() : bytes.size());
    return bytes;
}

TEST(Inspect, StopsWhereTheImageFailsAndSaysWhy)
{
    static inspection_t in;
    for (const InspectCase &c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = file_bytes(c.image);
        inspect(bytes.data(), uint32_t(c.image.size()), &c.choice, false, &in);
        EXPECT_EQ(in.stage, c.stage);
        EXPECT_EQ(in.error.code, c.error);
        EXPECT_EQ(in.crc_failed, c.crc_failed);
        EXPECT_EQ(in.view_count, c.views);
        EXPECT_FALSE(in.checked);
        inspection_release(&in);
    }
}

// The image's checks run once the chain is walked, also when a CRC-32
// fails after it; never on a walk that failed.
TEST(Inspect, ChecksRunOnAWalkedChainOnly)
{
    static inspection_t in;
    const hw_ver_choice_t v2 = {HW_VER_ONE, 2};
    for (const InspectCase &c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = file_bytes(c.image);
        inspect(bytes.data(), uint32_t(c.image.size()), &v2, true, &in);
        EXPECT_EQ(in.checked, in.stage >= INSPECT_WALKED);
        inspection_release(&in);
    }
}

// What the compiler makes of a text in memory is what inspect() reads:
// a board compiles, and its image inspects without a fault.
TEST(Inspect, AnImageCompiledInMemoryIsSound)
{
    static uint8_t image[COMPILED_IMAGE_MAX];
    static compile_error_t error;
    uint32_t len = 0;
    ASSERT_TRUE(oem_compile_text(inspector::kTwoTableBoard.data(), inspector::kTwoTableBoard.size(),
                                 image, &len, &error))
        << error.message;
    std::vector<uint8_t> bytes = file_bytes(std::string(reinterpret_cast<char *>(image), len));
    static inspection_t in;
    const hw_ver_choice_t all = {HW_VER_ALL, 0};
    inspect(bytes.data(), len, &all, true, &in);
    EXPECT_EQ(in.stage, INSPECT_DONE);
    EXPECT_EQ(in.findings.count, 0u);
    inspection_release(&in);
    // A text that does not compile says where.
    const std::string typo = "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tz 4\n";
    EXPECT_FALSE(oem_compile_text(typo.data(), typo.size(), image, &len, &error));
    EXPECT_STREQ(error.message, "signal type error, category:uart, signal str:tz\n");
    EXPECT_EQ(error.line, 6u);
    EXPECT_EQ(error.column_first, 5u);
    EXPECT_EQ(error.column_last, 6u);
    EXPECT_STREQ(error.note, "did you mean 'tx'?");
}

} // namespace
