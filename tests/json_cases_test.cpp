// Members of the --json= document pinned exactly, image by image: the
// values a reader takes from it where a check failed, where a table has
// gaps, and where the device's rebuild stops; and the whole document of
// one small chain, kept as a golden file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "golden_file.h"
#include "image_builder.h"
#include "inspector_examples.h"
#include "run_tool.h"

namespace {

using image::Image;
using image::Table;
using image::bytes;
using image::record;
using inspector::two_table_v1;
using inspector::two_table_v2;

// The document rebuilds the versions the options name, version 2 (that of
// the text report) where they name none.
ToolRun json_of(const std::string &img, std::vector<std::string> options = {})
{
    bool chosen = false;
    for (const std::string &option : options)
        chosen = chosen || option.rfind("--hw-ver=", 0) == 0;
    if (!chosen)
        options.insert(options.begin(), "--hw-ver=2");
    options.push_back("--json=oem.bin");
    return run_oem_tool(options, {{"oem.bin", img}});
}

uint8_t block_check_of(const std::string &img)
{
    return iot_getcrc8(reinterpret_cast<const uint8_t *>(img.data()) + 1,
                       uint32_t(image::kBlockLen - 1));
}

// An image whose check byte is off by one from the right one.
std::string with_wrong_check_byte()
{
    Image img(Table(two_table_v1()).hw_version(2));
    const std::string good = img.bytes();
    img.check_byte(uint8_t(block_check_of(good) + 1));
    return img.bytes();
}

Image with_table_crc(uint32_t crc)
{
    Image img(two_table_v1());
    img.diff(two_table_v2(), two_table_v1()).crc(crc);
    return img;
}

// A second slot for GPIO 5 in the block's table, a last table that fails
// its CRC-32, and two bytes after it.
std::string findings_and_bad_crc()
{
    Table v1 = Table(two_table_v1()).pin(1, {5, 0xFF, 0, 0xFF, 0xFF, 0xFF});
    Image img(v1);
    img.diff(Table(two_table_v2()).pin(1, {5, 0xFF, 0, 0xFF, 0xFF, 0xFF}), v1).crc(0);
    return img.bytes() + std::string(2, '\0');
}

// Pin slots 0 and 2 used, slot 1 free; uart 1 has a purpose but no core,
// uart 2 a core but no purpose.
std::string gaps_image()
{
    Table t = Table()
                  .hw_version(2)
                  .mode(0)
                  .pin(0, {5, 0, 0, 0xFF, 0xFF, 0xFF})
                  .pin(2, {7, 1, 0, 0xFF, 0xFF, 0xFF})
                  .entry(&iot_board_info_v1_t::uart, 0, 0, 1)
                  .entry(&iot_board_info_v1_t::uart, 1, 0xFF, 1)
                  .entry(&iot_board_info_v1_t::uart, 2, 1, 0xFF);
    return Image(t).bytes();
}

// The table of version 2 stored whole behind five differential tables, so
// that its header lies within the 3001 bytes a device reads after the
// block and its body does not: the device's rebuild fails at the matched
// table itself, while the walk (4096 bytes) reads it whole.
std::string matched_past_device_tail()
{
    Image img(two_table_v1());
    for (uint32_t version = 11; version <= 15; version++)
        img.diff(Table(two_table_v1()).hw_version(version).mode(1).diff_hw_ver(1),
                 image::filler_records(two_table_v1(), 460)); // 480 bytes each
    img.full(Table(two_table_v1()).hw_version(2));
    return img.bytes();
}

// Two tables of version 1: the walk rebuilds version 2 on the first, a
// device on the nearest one after the block, so only the device's table
// fails its CRC-32.
std::string device_base_differs()
{
    Image img(two_table_v1());
    img.full(Table(two_table_v1()).entry(&iot_board_info_v1_t::uart, 5, 1, 1));
    img.diff(Table(two_table_v2()), two_table_v1());
    return img.bytes();
}

struct MemberCase {
    const char *what;
    std::string image;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> members; // each must be in the document as written
};

std::vector<MemberCase> member_cases()
{
    const std::string bad_check = with_wrong_check_byte();
    const unsigned stored = uint8_t(bad_check[0]), computed = block_check_of(bad_check);
    char block_message[80];
    std::snprintf(block_message, sizeof block_message,
                  "oem bin file crc check error, cal:0x%x, file:0x%x", computed, stored);

    const std::string one_table = Image(Table(two_table_v1()).hw_version(2)).bytes();
    Image bad_crc = with_table_crc(0x12345678);
    const uint32_t rebuilt_crc =
        image::table_crc(image::rebuild(bad_crc.table(0), bad_crc.stored(1)));
    // The last table's second record lies past the end of a file cut
    // short; the walk reads zeros there, which are no records of the file.
    Image two_records(two_table_v1());
    two_records.diff(two_table_v2(), record(388, bytes({1, 2, 3, 4})) + record(400, bytes({5, 6, 7, 8})));
    const std::string cut_short = two_records.bytes().substr(0, two_records.bytes().size() - 8);
    return {
        {"a file cut short: no records past its end",
         cut_short,
         {},
         1,
         {"\"records\": [{\"offset\": 388, \"length\": 4}]\n"}},
        {"a wrong check byte: stored is byte 0, computed what it should be",
         bad_check,
         {},
         1,
         {"\"block\": {\n    \"check_byte\": {\"stored\": " + std::to_string(stored) +
              ", \"computed\": " + std::to_string(computed) + ", \"ok\": false}\n  },\n",
          "\"error\": {\"kind\": \"block_check\", \"message\": \"" + std::string(block_message) +
              "\", \"table\": null, \"offset\": 0}"}},
        {"a wrong CRC-32: stored is the header's, computed over the rebuilt table",
         bad_crc.bytes(),
         {},
         1,
         {"\"crc\": {\"stored\": 305419896, \"computed\": " + std::to_string(rebuilt_crc) +
          ", \"ok\": false}"}},
        {"pins after a free slot; no entry whose core is 255",
         gaps_image(),
         {},
         0,
         {"\"pins\": [\n"
          "        {\"slot\": 0, \"gpio\": 5, \"core\": 0, \"func\": 0, \"purpose\": 255, "
          "\"input\": null, \"output\": null},\n"
          "        {\"slot\": 2, \"gpio\": 7, \"core\": 1, \"func\": 0, \"purpose\": 255, "
          "\"input\": null, \"output\": null}\n"
          "      ],",
          "\"uart\": [{\"index\": 0, \"core\": 0, \"purpose\": 1}, "
          "{\"index\": 2, \"core\": 1, \"purpose\": 255}],"}},
        {"no table has the version: no table, no offset",
         Image(two_table_v1()).bytes(),
         {},
         1,
         {"\"device_views\": [\n    {\n      \"hw_version\": 2\n    }\n  ],",
          "\"error\": {\"kind\": \"no_version\", \"message\": \"resource does not match but no "
          "other resource\\n\", \"table\": null, \"offset\": null}"}},
        {"a device's rebuilt table fails its CRC-32: no file offset",
         device_base_differs(),
         {},
         1,
         {"\"error\": {\"kind\": \"table_crc\", \"message\": \"crc error, hdr:0x",
          "\", \"table\": 2, \"offset\": null}"}},
        {"the rebuild fails at the matched table: matched, no chain",
         matched_past_device_tail(),
         {},
         1,
         {"\"device_views\": [\n    {\n      \"hw_version\": 2,\n      \"matched\": 6\n    }\n  ],",
          "\"error\": {\"kind\": \"out_of_range\", \"message\": \"resource table out of range, "
          "offset:3431\", \"table\": 6, \"offset\": 3431}"}},
        {"a file of 4096 bytes: its size", one_table + std::string(4096 - one_table.size(), '\0'),
         {},
         0,
         {"\"file\": {\"name\": \"oem.bin\", \"size\": 4096}"}},
        {"a longer file: 4097 stands for any size past the bytes read",
         one_table + std::string(5000, '\0'),
         {},
         0,
         {"\"file\": {\"name\": \"oem.bin\", \"size\": 4097}"}},
        {"with --check, a table that fails its CRC-32 still has the image's findings",
         findings_and_bad_crc(),
         {"--check"},
         1,
         {"\n  \"device_views\": [],\n  \"findings\": [\n"
          "    {\"check\": \"trailing-bytes\", \"severity\": \"warning\", \"table\": null, "
          "\"hw_version\": null, \"offset\": 1062, \"message\": \"2 byte(s) follow the last "
          "table\"},\n"
          "    {\"check\": \"duplicate-gpio\", \"severity\": \"error\", \"table\": 0, "
          "\"hw_version\": 1, \"offset\": 202, \"message\": \"GPIO 5 is in pin slots 0 and "
          "1\"},\n"
          "    {\"check\": \"duplicate-gpio\", \"severity\": \"error\", \"table\": 1, "
          "\"hw_version\": 2, \"offset\": 1031, \"message\": \"GPIO 5 is in pin slots 0 and "
          "1\"}\n"
          "  ],\n  \"ok\": false,\n"}},
    };
}

TEST(JsonMembers, EachAsTheDocumentationDefinesIt)
{
    for (const MemberCase &c : member_cases()) {
        SCOPED_TRACE(c.what);
        ToolRun run = json_of(c.image, c.options);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Standard error says what it says after --parse=.
        std::vector<std::string> parse = c.options;
        parse.push_back("--parse=oem.bin");
        EXPECT_EQ(run.err, run_oem_tool(parse, {{"oem.bin", c.image}}).err);
        for (const std::string &member : c.members)
            EXPECT_NE(run.out.find(member), std::string::npos) << member << "\n" << run.out;
    }
}

// The whole document of a three-table chain (whole in the block, whole
// after it, differences on the second) with every version rebuilt, as
// docs/report-json.md lays it out.
TEST(JsonGolden, ThreeTableChain)
{
    Image img = inspector::three_table_image();
    img.board_id(36).module_type(2).vendor("XW").resource_version(3);
    ToolRun run = json_of(img.bytes(), {"--hw-ver=all"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    golden::expect_matches("json_three_tables.json", run.out);
}

} // namespace
