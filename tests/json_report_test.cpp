// --json= writes what an inspection verified as one JSON document. Every
// document here is checked by tests/json_check.py with a real JSON Schema
// validator against docs/oem-report.schema.json (member order and the raw
// byte arrays included); the script also rebuilds the --parse= report from
// the document's values alone, which must equal what --parse= prints for
// the same image, as must the status and the message of a failed check.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "inspector_examples.h"
#include "run_tool.h"

namespace {

using image::bytes;
using image::Image;
using image::record_head;
using image::Table;
using inspector::two_table_image;
using inspector::two_table_v1;
using inspector::two_table_v2;

// One image inspected with the same options by --json= and by --parse=.
struct Inspection {
    std::string what;
    std::string image;
    std::vector<std::string> options = {};
    // false: the walk fails, and the document holds no table while the
    // text report has printed a line for each table read before the failure.
    bool whole_report = true;
    std::string name = "oem.bin";
};

// The JSON report rebuilds every version unless told; to agree with the
// text report it is told the text report's version 2.
ToolRun inspect(const Inspection &c, const std::string &action)
{
    std::vector<std::string> args = c.options;
    bool chosen = false;
    for (const std::string &option : args)
        chosen = chosen || option.rfind("--hw-ver=", 0) == 0;
    if (action == "--json=" && !chosen)
        args.insert(args.begin(), "--hw-ver=2");
    args.push_back(action + c.name);
    return run_oem_tool(args, {{c.name, c.image}});
}

// The system's python3 first, where Debian's python3-jsonschema lands,
// else the first python3 on PATH.
const char *python(void)
{
    static const char *const found =
        run_program("/usr/bin/env", {"/usr/bin/python3", "-c",
                                     "from jsonschema import Draft202012Validator"})
                    .status == 0
            ? "/usr/bin/python3"
            : "python3";
    return found;
}

bool have_validator()
{
    static const bool found =
        run_program("/usr/bin/env", {python(), "-c", "from jsonschema import Draft202012Validator"})
            .status == 0;
    return found;
}

#define REQUIRE_VALIDATOR()                                                                   \
    do {                                                                                      \
        if (!have_validator())                                                                \
            GTEST_SKIP() << "no python3 with jsonschema 4 or newer: apt-get install "        \
                            "python3-jsonschema";                                             \
    } while (0)

void expect_same_outcome(const Inspection &c)
{
    SCOPED_TRACE(c.what);
    ToolRun json = inspect(c, "--json=");
    ToolRun text = inspect(c, "--parse=");
    EXPECT_EQ(json.signal, 0);
    EXPECT_EQ(json.status, text.status);
    EXPECT_EQ(json.err, text.err);
    // Printed whole before the message, whatever failed.
    ASSERT_GE(json.out.size(), 4u);
    EXPECT_EQ(json.out.substr(0, 2), "{\n");
    EXPECT_EQ(json.out.substr(json.out.size() - 3), "\n}\n");
    EXPECT_NE(json.out.find(text.status == 0 ? "\n  \"ok\": true\n}" : "\n  \"ok\": false,"),
              std::string::npos);
}

// What the test-side reader finds of each table, in the lines the checker
// writes from a document's tables.
std::string chain_lines(const std::string &img)
{
    std::vector<image::ChainTable> chain = image::read_chain(img);
    std::string lines;
    for (size_t i = 0; i < chain.size(); i++) {
        const image::ChainTable &t = chain[i];
        bool whole = i == 0 || t.full();
        std::string base = "null";
        for (size_t k = 0; k < i && !whole && base == "null"; k++)
            if (chain[k].hw_version == t.diff_hw_ver)
                base = std::to_string(k);
        lines += "table " + std::to_string(i) + " offset " + std::to_string(t.offset) +
                 (whole ? " whole" : " differences") + " base " + base + " records";
        for (const auto &[offset, length] : t.records)
            lines += " " + std::to_string(offset) + ":" + std::to_string(length);
        lines += "\n";
    }
    return lines;
}

// Both inspections of every case, then one run of the checker over all
// the documents: it rebuilds from each document the text report and the
// message, which must be what --parse= printed, and the tables' places and
// records, which must be what the test-side reader finds (for as many
// tables as the document lists).
void expect_all_agree(const std::vector<Inspection> &cases)
{
    std::vector<std::string> args = {python(), source_path("tests/json_check.py"),
                                     source_path("docs/oem-report.schema.json")};
    FileMap documents;
    std::vector<ToolRun> texts;
    for (const Inspection &c : cases) {
        ToolRun json = inspect(c, "--json=");
        texts.push_back(inspect(c, "--parse="));
        EXPECT_EQ(json.status, texts.back().status) << c.what;
        args.push_back("doc" + std::to_string(texts.size()) + ".json");
        documents[args.back()] = json.out;
    }
    ToolRun check = run_program("/usr/bin/env", args, documents);
    ASSERT_EQ(check.status, 0) << check.err;
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].what);
        const std::string &tables = check.file(args[i + 3] + ".chain");
        const std::string reader = chain_lines(cases[i].image);
        EXPECT_EQ(texts[i].status == 0 ? reader : reader.substr(0, tables.size()), tables);
        const std::string &report = check.file(args[i + 3] + ".report");
        EXPECT_EQ(check.file(args[i + 3] + ".message"), texts[i].err);
        if (cases[i].whole_report)
            EXPECT_EQ(report, texts[i].out);
        else
            EXPECT_EQ(texts[i].out.compare(0, report.size(), report), 0) << report;
    }
}

std::string with_byte(std::string img, size_t at, uint8_t value)
{
    img.at(at) = char(value);
    return img;
}

// A name and a vendor code with control characters, JSON's own special
// characters and bytes that are not UTF-8.
const std::string kOddName = "\x01" "b\xff\"\\\t\n.bin";

Image odd_vendor_image()
{
    Image img(Table(two_table_v1()).hw_version(2));
    img.vendor(bytes({0xFF, 0x01})); // stored second character first: "\x01\xff"
    return img;
}

// Images whose inspection fails at each of its steps, and one that passes
// without a rebuild.
std::vector<Inspection> damaged_images()
{
    std::vector<Inspection> cases;
    cases.push_back({"check byte", with_byte(two_table_image().bytes(), 0,
                                             uint8_t(two_table_image().bytes()[0] ^ 1))});

    Image no_base(two_table_v1());
    no_base.diff(Table(two_table_v2()).diff_hw_ver(9), two_table_v1());
    cases.push_back({"no base", no_base.bytes(), {}, false});

    Image bad_record(two_table_v1());
    bad_record.diff(two_table_v2(), record_head(640, 8));
    cases.push_back({"diff record past the table", bad_record.bytes(), {}, false});

    Image bad_crc(two_table_v1());
    bad_crc.diff(two_table_v2(), two_table_v1()).crc(0x12345678);
    cases.push_back({"CRC-32 of the last table", bad_crc.bytes()});

    Image bad_block_table(Table(two_table_v1()).hw_version(2));
    bad_block_table.first().crc(0);
    cases.push_back({"CRC-32 of the block's table", bad_block_table.bytes()});

    cases.push_back({"version 2 missing", Image(two_table_v1()).bytes(), {"--hw-ver=2"}});

    // Two tables of version 1: the walk rebuilds version 2 on the first,
    // a device on the nearest one after the block, whose body differs.
    Image bases_differ(two_table_v1());
    bases_differ.full(Table(two_table_v1()).entry(&iot_board_info_v1_t::uart, 5, 1, 1));
    bases_differ.diff(Table(two_table_v2()), two_table_v1());
    cases.push_back({"the device's base differs", bases_differ.bytes()});

    // Diff records past the 3001 bytes a device reads after the block, but
    // within the 4096 bytes the walk reads: only the device's rebuild fails.
    Image long_tail(two_table_v1());
    for (uint32_t version = 11; version <= 14; version++)
        long_tail.full(Table(two_table_v1()).hw_version(version));
    long_tail.diff(Table(two_table_v1()).hw_version(2).mode(1).diff_hw_ver(1),
                   image::filler_records(two_table_v1(), 440));
    cases.push_back({"the device's rebuild runs past what it reads", long_tail.bytes()});

    // A record may rewrite its own table's header: the rebuilt length is not
    // the one stored, which the records fill. Sealed over the rebuilt table.
    Image own_header(two_table_v1());
    image::Stored &rewrites = own_header.diff(
        two_table_v2(), image::diff_records(two_table_v2(), two_table_v1()) +
                            image::record(12, image::le16(600)));
    rewrites.crc(image::table_crc(image::rebuild(own_header.table(0), own_header.stored(1))));
    cases.push_back({"a record rewrites its table's length", own_header.bytes()});

    cases.push_back({"no rebuild", two_table_image().bytes(), {"--hw-ver=none"}});
    cases.push_back({"odd name and vendor", odd_vendor_image().bytes(), {}, true, kOddName});
    return cases;
}

TEST(JsonReport, EveryBoardFixtureValidatesAndAgreesWithTheTextReport)
{
    REQUIRE_VALIDATOR();
    std::vector<std::string> boards = source_configs("examples");
    for (const std::string &board : source_configs("tests/boards"))
        boards.push_back(board);
    ASSERT_GE(boards.size(), 3u);
    std::vector<Inspection> cases;
    for (const std::string &board : boards) {
        std::string img = compiled_image(read_file(board));
        ASSERT_FALSE(img.empty()) << board;
        cases.push_back({board, img});
        cases.push_back({board + " --hw-ver=all", img, {"--hw-ver=all"}});
    }
    expect_all_agree(cases);
}

TEST(JsonReport, DamagedImagesValidateAndCarryTheErrorTheTextReportEndsWith)
{
    REQUIRE_VALIDATOR();
    expect_all_agree(damaged_images());
}

// Without --hw-ver= the document shows the device view of every version
// of the image, so a board without version 2 is no failure; the text
// report still rebuilds version 2.
TEST(JsonReport, WithoutHwVerEveryVersionIsRebuilt)
{
    Image img(two_table_v1());
    img.full(Table(two_table_v1()).hw_version(7));
    img.diff(Table(two_table_v1()).hw_version(5).mode(1).diff_hw_ver(7), two_table_v1());
    ToolRun json = run_oem_tool({"--json=oem.bin"}, {{"oem.bin", img.bytes()}});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    std::vector<std::string> versions;
    for (size_t at = json.out.find("\"device_views\""); at != std::string::npos;) {
        at = json.out.find("{\n      \"hw_version\": ", at);
        if (at == std::string::npos)
            break;
        at += std::strlen("{\n      \"hw_version\": ");
        versions.push_back(json.out.substr(at, json.out.find(',', at) - at));
    }
    EXPECT_EQ(versions, (std::vector<std::string>{"1", "7", "5"}));
    ToolRun text = run_oem_tool({"--parse=oem.bin"}, {{"oem.bin", img.bytes()}});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "resource does not match but no other resource\n\n");
}

TEST(JsonReport, AFailedCheckEndsTheRunAfterTheWholeDocument)
{
    for (const Inspection &c : damaged_images())
        expect_same_outcome(c);
    // No document at all where the file cannot be read.
    for (const char *name : {"missing.bin", "", "dir"}) {
        ToolRun json = run_oem_tool({std::string("--json=") + name}, {{"dir/x", ""}});
        ToolRun text = run_oem_tool({std::string("--parse=") + name}, {{"dir/x", ""}});
        EXPECT_EQ(json.status, 1) << name;
        EXPECT_EQ(json.err, text.err) << name;
        EXPECT_EQ(json.out, "") << name;
    }
}

TEST(JsonReport, TheErrorNamesWhereTheCheckFailed)
{
    Image bad_crc(two_table_v1());
    bad_crc.diff(two_table_v2(), two_table_v1()).crc(0x12345678);
    ToolRun run = run_oem_tool({"--json=oem.bin"}, {{"oem.bin", bad_crc.bytes()}});
    EXPECT_NE(run.out.find("\"error\": {\"kind\": \"table_crc\", \"message\": \"" +
                           run.err.substr(0, run.err.size() - 1) +
                           "\", \"table\": 1, \"offset\": 1031}"),
              std::string::npos)
        << run.out;
    // The tables before the failing one are complete; its own stops at the
    // check, as the text report stops after its header line.
    EXPECT_EQ(run.out.find("\"pins\""), run.out.rfind("\"pins\""));

    Image no_base(two_table_v1());
    no_base.diff(Table(two_table_v2()).diff_hw_ver(9), two_table_v1());
    run = run_oem_tool({"--json=oem.bin"}, {{"oem.bin", no_base.bytes()}});
    EXPECT_NE(run.out.find("\"tables\": [],\n  \"device_views\": [],\n  \"ok\": false,\n"
                           "  \"error\": {\"kind\": \"no_base\", \"message\": \"diff hw "
                           "version(0x00000009) not match, current rc cnt:1\\n\", \"table\": "
                           "1, \"offset\": 1031}"),
              std::string::npos)
        << run.out;
}

// The vendor code reads as a configuration writes it: block byte 45, then
// byte 44, up to a zero byte.
TEST(JsonReport, VendorCodesInTheOrderAConfigurationWritesThem)
{
    struct Case {
        std::string stored; // bytes 44 and 45
        std::string member;
    } cases[] = {
        {"XW", "\"vendor\": {\"code\": \"WX\", \"number\": 22360}"},
        {bytes({0, 'A'}), "\"vendor\": {\"code\": \"A\", \"number\": 16640}"},
        {bytes({'B', 0}), "\"vendor\": {\"code\": \"\", \"number\": 66}"},
        {bytes({0xFF, 0x01}),
         "\"vendor\": {\"code\": \"\\u0001\xC3\xBF\", \"code_bytes\": [1, 255], \"number\": 511}"},
    };
    for (const Case &c : cases) {
        Image img(Table(two_table_v1()).hw_version(2));
        img.vendor(c.stored);
        ToolRun run = run_oem_tool({"--json=oem.bin"}, {{"oem.bin", img.bytes()}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.member), std::string::npos) << c.member << "\n" << run.out;
    }
}

// A pin's matrix numbers with their enumerator's names and the instance
// whose signal each is, in either direction.
TEST(JsonReport, PinSignalsWithTheirNamesAndPeripherals)
{
    Table t = Table()
                  .hw_version(2)
                  .mode(0)
                  .pin(0, {4, 0, 0, 25, 48, 1})     // I2C1 SDA in and out
                  .pin(1, {5, 0, 0, 48, 134, 1})    // ZC1 up phase; PA gain 2
                  .pin(2, {6, 0, 0, 20, 139, 1})    // no signal word; PWM4 A
                  .pin(3, {7, 0, 0, 200, 0xFF, 1}); // past the matrix; none
    ToolRun run = run_oem_tool({"--json=oem.bin"}, {{"oem.bin", Image(t).bytes()}});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char *pin : {
             "{\"slot\": 0, \"gpio\": 4, \"core\": 0, \"func\": 0, \"purpose\": 1, "
             "\"input\": {\"id\": 25, \"name\": \"GPIO_MTX_I2C1_SDA_IN\", \"peripheral\": "
             "{\"category\": \"i2c\", \"instance\": 1}}, \"output\": {\"id\": 48, \"name\": "
             "\"GPIO_MTX_I2C1_SDA_OUT\", \"peripheral\": {\"category\": \"i2c\", \"instance\": 1}}}",
             "\"input\": {\"id\": 48, \"name\": \"GPIO_MTX_MAC_ZC_UP_PHASE_1\", \"peripheral\": "
             "{\"category\": \"zc\", \"instance\": 1}}, \"output\": {\"id\": 134, \"name\": "
             "\"GPIO_MTX_RX_GLNA_2\", \"peripheral\": {\"category\": \"pa\", \"instance\": 2}}}",
             "\"input\": {\"id\": 20, \"name\": \"GPIO_MTX_TCK_S_IN\", \"peripheral\": null}, "
             "\"output\": {\"id\": 139, \"name\": \"GPIO_MTX_PWM4A_OUT\", \"peripheral\": "
             "{\"category\": \"pwm\", \"instance\": 4}}}",
             "\"input\": {\"id\": 200, \"name\": null, \"peripheral\": null}, \"output\": null}",
         })
        EXPECT_NE(run.out.find(pin), std::string::npos) << pin << "\n" << run.out;
}

TEST(JsonReport, LeavesTheToolStateAParseLeaves)
{
    const std::string img = two_table_image().bytes();
    ToolRun json = run_oem_tool({"--json=oem.bin", "--output=copy.bin"}, {{"oem.bin", img}});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.file("copy.bin"), img);
    // It starts afresh, as --parse= does: a build before it changes nothing.
    ToolRun after_build = run_oem_tool({"--input=board.cfg", "--json=oem.bin"},
                                       {{"oem.bin", img}, {"board.cfg", read_file(source_path(
                                                                            "examples/board.cfg"))}});
    EXPECT_EQ(after_build.status, 0) << after_build.err;
    EXPECT_EQ(after_build.out, run_oem_tool({"--json=oem.bin"}, {{"oem.bin", img}}).out);
}

// How a file name shows: JSON's short escapes, \u00XX for the other
// controls, valid UTF-8 as it is, and each byte outside valid UTF-8 as the
// character of its value, with all the name's bytes beside as numbers.
TEST(JsonReport, FileNamesKeepOnlyValidUtf8)
{
    struct Case {
        const char *what;
        std::string name;
        std::string text;  // between the quotes
        std::string bytes; // the array's numbers, empty for none
    } cases[] = {
        {"short escapes", "\"\\\b\f\n\r\t", "\\\"\\\\\\b\\f\\n\\r\\t", ""},
        {"other controls, DEL", "\x01\x1f\x7f", "\\u0001\\u001f\x7f", ""},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
        {"highest character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", ""},
        {"lone continuation", "a\x80", "a\xC2\x80", "97, 128"},
        {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF", "192, 175"},
        {"overlong of three bytes", "\xE0\x9F\xBF", "\xC3\xA0\xC2\x9F\xC2\xBF", "224, 159, 191"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "237, 160, 128"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80",
         "244, 144, 128, 128"},
        {"cut short at the end", "\xE2\x82", "\xC3\xA2\xC2\x82", "226, 130"},
        {"cut short by ASCII", "\xF0\x9F\x98" "A", "\xC3\xB0\xC2\x9F\xC2\x98" "A",
         "240, 159, 152, 65"},
        {"never in UTF-8", "\xFF", "\xC3\xBF", "255"},
        {"three bytes cut short by ASCII", "a\xE2\x82" "Ab.bin", "a\xC3\xA2\xC2\x82" "Ab.bin",
         "97, 226, 130, 65, 98, 46, 98, 105, 110"},
    };
    const std::string img = odd_vendor_image().bytes();
    for (const Case &c : cases) {
        ToolRun run = run_oem_tool({"--json=" + c.name}, {{c.name, img}});
        std::string expected = "\"file\": {\"name\": \"" + c.text + "\"";
        if (!c.bytes.empty())
            expected += ", \"name_bytes\": [" + c.bytes + "]";
        expected += ", \"size\": 1031}";
        EXPECT_NE(run.out.find(expected), std::string::npos) << c.what << "\n" << run.out;
    }
}

} // namespace

namespace {

// With --check on, the document carries the image's findings, as standard
// error does after --parse=; the status is that of --parse= too.
TEST(JsonReport, FindingsOfTheChecks)
{
    Table t = Table().hw_version(2).mode(0).pin(0, {10, 0xFF, 0, 0xFF, 1, 0xFF}).pin(
        1, {10, 0xFF, 0, 1, 0xFF, 0xFF});
    const std::string img = Image(t).bytes() + std::string(2, '\0');
    const std::vector<std::string> options = {"--check", "--hw-ver=none"};
    ToolRun json = inspect({"findings", img, options}, "--json=");
    ToolRun text = inspect({"findings", img, options}, "--parse=");
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, text.err);
    EXPECT_NE(json.out.find(
                  "\n  \"findings\": [\n"
                  "    {\"check\": \"trailing-bytes\", \"severity\": \"warning\", \"table\": null, "
                  "\"hw_version\": null, \"offset\": 1031, \"message\": \"2 byte(s) follow the "
                  "last table\"},\n"
                  "    {\"check\": \"duplicate-gpio\", \"severity\": \"error\", \"table\": 0, "
                  "\"hw_version\": 2, \"offset\": 202, \"message\": \"GPIO 10 is in pin slots 0 "
                  "and 1\"}\n"
                  "  ],\n  \"ok\": true\n}\n"),
              std::string::npos)
        << json.out;
    // Without --check there is no findings member.
    ToolRun plain = inspect({"no checks", img, {"--hw-ver=none"}}, "--json=");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("\"findings\""), std::string::npos);
    REQUIRE_VALIDATOR();
    ToolRun check = run_program("/usr/bin/env",
                                {python(), source_path("tests/json_check.py"),
                                 source_path("docs/oem-report.schema.json"), "doc.json"},
                                {{"doc.json", json.out}});
    EXPECT_EQ(check.status, 0) << check.err;
}

} // namespace

namespace {

// A block's table with 40 pins and 19 tables of other versions on it, each
// stored as one changed pin: with every version rebuilt the document is
// several times the size of the output buffer, and must still come whole.
std::string twenty_table_image()
{
    Table base = Table().hw_version(1).mode(0).entry(&iot_board_info_v1_t::uart, 0, 0, 1);
    for (uint8_t slot = 0; slot < 40; slot++)
        base.pin(slot, {slot, 0, 0, 0xFF, 0xFF, 0xFF});
    Image img(base);
    for (uint8_t version = 2; version <= 20; version++)
        img.diff(Table(base).hw_version(version).mode(1).diff_hw_ver(1).pin(
                     version, {version, 1, 2, 0xFF, 0xFF, version}),
                 base);
    return img.bytes();
}

TEST(JsonReport, AReportLongerThanTheOutputBufferIsWhole)
{
    const Inspection all = {"20 tables, every version", twenty_table_image(), {"--hw-ver=all"}};
    ASSERT_EQ(image::read_chain(all.image).size(), 20u);
    ToolRun json = inspect(all, "--json=");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_GT(json.out.size(), 2u * 65536);
    expect_same_outcome(all);
    REQUIRE_VALIDATOR();
    expect_all_agree({all});
}

} // namespace
