// --csv= and --markdown= print the pin tables of every hardware version's
// device view. Every bundled board is read back by tests/pin_table_check.py
// (Python's csv module, and the Markdown tables split at their pipes) and
// compared field by field with --json= of the same image; one small chain is
// pinned whole by golden files; names and vendor codes that need quoting or
// escaping, and images the inspection stops at, are checked as exact text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "inspector_examples.h"
#include "run_tool.h"

namespace {

using image::Image;
using image::Table;

const char *const kCsvHeader =
    "record,hw_version,gpio,slot,input_id,input,input_name,output_id,output,output_name,"
    "instance,core,func,purpose,file,board_id,module_type,vendor,resource_version\r\n";

const char *const kMarkdownIdentity = "# Pin assignment\n\n"
                                      "| file | board id | module type | vendor | resource version |\n"
                                      "| --- | ---: | ---: | --- | ---: |\n";

bool have_python()
{
    static const bool found = run_program("/usr/bin/env", {"python3", "-c", "import csv"}).status == 0;
    return found;
}

// The three documents of one image, each from its own run.
struct Documents {
    ToolRun json, csv, markdown;
};

Documents inspect_all(const std::string &name, const std::string &img)
{
    FileMap files = {{name, img}};
    return {run_oem_tool({"--hw-ver=all", "--json=" + name}, files),
            run_oem_tool({"--csv=" + name}, files), run_oem_tool({"--markdown=" + name}, files)};
}

// Runs the checker once over every image's three documents.
void expect_read_back_agrees(const std::vector<std::pair<std::string, std::string>> &images)
{
    std::vector<std::string> args = {"python3", source_path("tests/pin_table_check.py")};
    FileMap files;
    for (size_t i = 0; i < images.size(); i++) {
        SCOPED_TRACE(images[i].first);
        Documents d = inspect_all(images[i].first, images[i].second);
        EXPECT_EQ(d.csv.status, d.json.status);
        EXPECT_EQ(d.markdown.status, d.json.status);
        EXPECT_EQ(d.csv.err, d.json.err);
        EXPECT_EQ(d.markdown.err, d.json.err);
        std::string stem = "doc" + std::to_string(i);
        files[stem + ".json"] = d.json.out;
        files[stem + ".csv"] = d.csv.out;
        files[stem + ".md"] = d.markdown.out;
        for (const char *ext : {".json", ".csv", ".md"})
            args.push_back(stem + ext);
    }
    ToolRun check = run_program("/usr/bin/env", args, files);
    EXPECT_EQ(check.status, 0) << check.err;
}

TEST(PinTable, EveryBundledBoardReadsBackAsItsJson)
{
    if (!have_python())
        GTEST_SKIP() << "no python3";
    std::vector<std::pair<std::string, std::string>> images;
    for (const char *dir : {"examples", "tests/boards"}) {
        for (const std::string &cfg : source_configs(dir)) {
            std::string img = compiled_image(read_file(cfg));
            ASSERT_FALSE(img.empty()) << cfg;
            images.push_back({"board.bin", img});
        }
    }
    expect_read_back_agrees(images);
}

// Four versions in chain order (1, 3, 4, 2), each on the one before; pins
// whose slots are not in GPIO order, and a signal with both directions.
TEST(PinTable, GoldenFilesOfASmallChain)
{
    std::string img = compiled_image(read_file(source_path("examples/three-levels.cfg")));
    ASSERT_FALSE(img.empty());
    FileMap files = {{"three-levels.bin", img}};
    struct Case {
        const char *option, *golden;
    } cases[] = {{"--csv=", "tests/golden/pin_table_three_levels.csv"},
                 {"--markdown=", "tests/golden/pin_table_three_levels.md"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        ToolRun r = run_oem_tool({std::string(c.option) + "three-levels.bin"}, files);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, read_file(source_path(c.golden)));
    }
}

// What no board configuration writes: the two directions of a pin from two
// instances, matrix numbers that no signal word gives (one with an
// enumerator name, one past the matrix), two slots of one GPIO.
TEST(PinTable, SignalsWithoutWordsAndPinsOfTwoInstances)
{
    Table t = Table().hw_version(1).mode(0)
                  .pin(0, {9, 0xFF, 0, 1, 3, 0xFF})   // uart0 rx, uart1 tx
                  .pin(1, {7, 1, 2, 20, 200, 4})      // TCK_S_IN, output 200
                  .pin(2, {7, 0, 255, 0xFF, 44, 255}) // TDO_S_OUT
                  .entry(&iot_board_info_v1_t::wdg, 2, 1, 9);
    FileMap files = {{"oem.bin", Image(t).bytes()}};
    ToolRun csv = run_oem_tool({"--csv=oem.bin"}, files);
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out, std::string(kCsvHeader) +
                           "board,,,,,,,,,,,,,,oem.bin,0,0,,0\r\n"
                           "pin,0x00000001,7,1,20,,GPIO_MTX_TCK_S_IN,200,,,,1,2,4,,,,,\r\n"
                           "pin,0x00000001,7,2,,,,44,,GPIO_MTX_TDO_S_OUT,,0,255,255,,,,,\r\n"
                           "pin,0x00000001,9,0,1,uart0 rx,GPIO_MTX_UART0_RXD_IN,3,uart1 tx,"
                           "GPIO_MTX_UART1_TXD_OUT,uart0 uart1,255,0,255,,,,,\r\n"
                           "instance,0x00000001,,,,,,,,,wdg2,1,,9,,,,,\r\n");
    ToolRun md = run_oem_tool({"--markdown=oem.bin"}, files);
    EXPECT_EQ(md.status, 0);
    EXPECT_EQ(md.out.substr(md.out.find("| 7 |")),
              "| 7 | 1 |  | 20 GPIO_MTX_TCK_S_IN |  | 200 |  | 1 | 2 | 4 |\n"
              "| 7 | 2 |  |  |  | 44 GPIO_MTX_TDO_S_OUT |  | 0 | 255 | 255 |\n"
              "| 9 | 0 | uart0 rx | 1 GPIO_MTX_UART0_RXD_IN | uart1 tx | 3 GPIO_MTX_UART1_TXD_OUT "
              "| uart0 uart1 | 255 | 0 | 255 |\n"
              "\n"
              "| instance | core | purpose |\n"
              "| --- | ---: | ---: |\n"
              "| wdg2 | 1 | 9 |\n");
}

// The vendor code as a configuration writes it, stored second character
// first.
Image image_with_vendor(const std::string &code)
{
    Image img(Table().hw_version(1).mode(0));
    img.vendor(std::string{code.size() > 1 ? code[1] : '\0', code[0]});
    return img;
}

struct TextCase {
    const char *what;
    std::string name, vendor;
    std::string csv_board_row, markdown_identity_row;
};

TEST(PinTable, NamesAndVendorCodesThatNeedQuoting)
{
    const TextCase cases[] = {
        {"plain", "a.bin", "QZ", "board,,,,,,,,,,,,,,a.bin,0,0,QZ,0\r\n", "| a.bin | 0 | 0 | QZ | 0 |\n"},
        {"comma", "a,b.bin", ",Q", "board,,,,,,,,,,,,,,\"a,b.bin\",0,0,\",Q\",0\r\n",
         "| a,b.bin | 0 | 0 | ,Q | 0 |\n"},
        {"quotes doubled", "say \"hi\".bin", "\"\"",
         "board,,,,,,,,,,,,,,\"say \"\"hi\"\".bin\",0,0,\"\"\"\"\"\",0\r\n",
         "| say \"hi\".bin | 0 | 0 | \"\" | 0 |\n"},
        {"line feed and carriage return", "a\nb\r.bin", "\nQ",
         "board,,,,,,,,,,,,,,\"a\nb\r.bin\",0,0,\"\nQ\",0\r\n",
         "| a\\x0ab\\x0d.bin | 0 | 0 | \\x0aQ | 0 |\n"},
        // The pipe would end the cell, the rest would be markup.
        {"markup", "a|b_*`[x]<y>&~.bin", "|\\",
         "board,,,,,,,,,,,,,,a|b_*`[x]<y>&~.bin,0,0,|\\,0\r\n",
         "| a\\|b\\_\\*\\`\\[x\\]\\<y\\>\\&\\~.bin | 0 | 0 | \\|\\\\\\\\ | 0 |\n"},
        // A byte outside UTF-8 is its character, U+0080..U+00FF, as in the
        // JSON report; in Markdown it reads as the pin map shows it.
        {"not UTF-8", "b\xff" "d.bin", "\xe9", "board,,,,,,,,,,,,,,b\xc3\xbf" "d.bin,0,0,\xc3\xa9,0\r\n",
         "| b\\xffd.bin | 0 | 0 | \\xe9 | 0 |\n"},
        // Well-formed UTF-8, a C1 control character included, stays as it is
        // in CSV; Markdown shows control characters by their bytes.
        {"UTF-8", "\xc3\xbf\xc2\x85.bin", "\xc3\xa9", "board,,,,,,,,,,,,,,\xc3\xbf\xc2\x85.bin,0,0,\xc3\xa9,0\r\n",
         "| \xc3\xbf\\xc2\\x85.bin | 0 | 0 | \xc3\xa9 | 0 |\n"},
    };
    std::vector<std::pair<std::string, std::string>> images;
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = image_with_vendor(c.vendor).bytes();
        Documents d = inspect_all(c.name, img);
        EXPECT_EQ(d.csv.status, 0);
        // The one table is empty: the board row is the only record.
        EXPECT_EQ(d.csv.out, kCsvHeader + c.csv_board_row);
        EXPECT_EQ(d.markdown.out.substr(0, d.markdown.out.find("\n## ")),
                  std::string(kMarkdownIdentity) + c.markdown_identity_row);
        images.push_back({c.name, img});
    }
    if (have_python())
        expect_read_back_agrees(images);
}

// Where the inspection stops, the tables stop: the views before a failed
// one, then the message of --json= and status 1. What the documents show
// agrees with the JSON document of the same image.
TEST(PinTable, DamagedImagesStopWhereTheInspectionStops)
{
    using inspector::two_table_image;
    using inspector::two_table_v1;
    using inspector::two_table_v2;
    std::string broken_block = two_table_image().bytes();
    broken_block[0] = char(broken_block[0] ^ 1);
    Image bad_crc(two_table_v1());
    bad_crc.diff(two_table_v2(), two_table_v1()).crc(0x12345678);
    // A device of version 2 takes the second table of version 1 as its
    // base, and its rebuilt table fails the CRC-32 it was sealed with.
    Image bases_differ(two_table_v1());
    bases_differ.full(Table(two_table_v1()).entry(&iot_board_info_v1_t::uart, 5, 1, 1));
    bases_differ.diff(Table(two_table_v2()), two_table_v1());
    const std::string version_1_rows =
        "pin,0x00000001,5,0,,,,3,uart1 tx,GPIO_MTX_UART1_TXD_OUT,uart1,0,0,0,,,,,\r\n"
        "instance,0x00000001,,,,,,,,,uart0,0,,1,,,,,\r\n";
    struct Case {
        const char *what;
        std::string image, csv_records, err;
    } cases[] = {
        {"check byte", broken_block, "board,,,,,,,,,,,,,,oem.bin,,,,\r\n",
         "oem bin file crc check error"},
        {"CRC-32 of the second table", bad_crc.bytes(), "board,,,,,,,,,,,,,,oem.bin,0,0,,0\r\n",
         "crc error, hdr:0x12345678"},
        {"the device's base differs", bases_differ.bytes(),
         "board,,,,,,,,,,,,,,oem.bin,0,0,,0\r\n" + version_1_rows, "crc error, hdr:0x"},
    };
    std::vector<std::pair<std::string, std::string>> images;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun r = run_oem_tool({"--csv=oem.bin", "--output=copy.bin"}, {{"oem.bin", c.image}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kCsvHeader + c.csv_records);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_FALSE(r.has_file("copy.bin"));
        images.push_back({"oem.bin", c.image});
    }
    if (have_python())
        expect_read_back_agrees(images);
}

// A sound image becomes the run's, as after --json=: --output= copies it.
TEST(PinTable, TheImageBecomesTheRunsAndAMissingFileIsNamed)
{
    std::string img = inspector::two_table_image().bytes();
    for (const char *option : {"--csv=", "--markdown="}) {
        SCOPED_TRACE(option);
        ToolRun copied =
            run_oem_tool({std::string(option) + "oem.bin", "--output=copy.bin"}, {{"oem.bin", img}});
        EXPECT_EQ(copied.status, 0);
        EXPECT_EQ(copied.file("copy.bin"), img);
        ToolRun missing = run_oem_tool({std::string(option) + "none.bin"});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.out, "");
        EXPECT_EQ(missing.err, "open oem bin file(none.bin) failed, No such file or directory\n");
    }
}

}  // namespace
