// --diff=OLD,NEW: pairs of images and configurations with the exact lines,
// the status, and the message of a file that stops the comparison, which
// must be what --parse= or --input= prints for that file. Every case runs
// a second time after --json; those documents must validate against
// docs/oem-diff.schema.json (tests/diff_json_check.py) and end the same.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpio_mtx_sig.h"
#include "image_builder.h"
#include "run_tool.h"

namespace {

using image::bytes;
using image::Image;
using image::Table;

// Changes the first occurrence of `from` and leaves later ones alone. When `from` is absent, the
// EXPECT records a failure that does not stop the test, and the text comes back unchanged, so an
// edit to an example configuration that breaks a pattern shows up here by name.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Without this guard, replace() at npos would throw std::out_of_range and hide which pattern
    // was missing.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Inverts the lowest bit of one byte and keeps the length, so the damage is to content and not to
// size. The board image is 1153 bytes long, so flipped(board, 1152) changes its last byte; an
// index past the end throws from at().
std::string flipped(std::string bytes, size_t at)
{
    bytes.at(at) = char(bytes.at(at) ^ 1);
    return bytes;
}

// Read on the first call and kept for the life of the process; callers get a const reference and
// make their edits on copies.
const std::string &board_cfg()
{
    static const std::string text = read_file(source_path("examples/board.cfg"));
    return text;
}

const std::string &minimal_cfg()
{
    static const std::string text = read_file(source_path("examples/minimal.cfg"));
    return text;
}

// Two tables of one UART each, version 2 on version 1; `whole` stores
// version 2 whole with the same pins and entries.
std::string two_versions(bool whole)
{
    // Both forms share this start, so version 1 is identical on the two sides and a difference can
    // come from version 2 alone.
    std::string head = "general\n    bid 5\n"
                       "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 10\n";
    if (whole)
        return head + "rc_hdr\n    hw_ver 2\n    mode 0\n"
                      "uart\n    0 0 1\n    tx 10\n    1 0 2\n    tx 12\n";
    // In mode 1 the section names its base with d_hw_ver and lists just what it adds: the uart0
    // lines come from version 1, while the whole form above has to repeat them. Both resolve to
    // the same board, so the comparison reports storage lines and status 0.
    return head + "rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\nuart\n    1 0 2\n    tx 12\n";
}

// Three whole tables; versions 2 and 3 in either order.
std::string three_whole(bool swapped)
{
    std::string v2 = "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    1 0 2\n    tx 12\n";
    std::string v3 = "rc_hdr\n    hw_ver 3\n    mode 0\nspi\n    0 1 3\n    cs 16\n";
    // Version 1 stays first, so swapping the other two exchanges table indexes 1 and 2, which is
    // what the expected lines "table 1 -> 2" and "table 2 -> 1" count from zero.
    return "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 10\n" +
           (swapped ? v3 + v2 : v2 + v3);
}

// Version 3 on version 2, or on version 1 with the lines of both.
std::string on_another_base(bool base_1)
{
    std::string v3 = "rc_hdr\n    hw_ver 3\n    mode 1\n    d_hw_ver ";
    // On base 1 the uart1 lines must be repeated, because version 1 lacks them; on base 2 they are
    // inherited. Leaving them out of the first form would turn a change of storage into a change
    // of the board.
    v3 += base_1 ? "1\nuart\n    1 0 2\n    tx 12\n" : "2\n";
    return "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 10\n"
           "rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\nuart\n    1 0 2\n    tx 12\n" +
           v3 + "spi\n    0 1 3\n    cs 16\n";
}

// The smallest hand-built table the image cases start from. The reference is const, so a case that
// needs a variant copies it first, as in Table(one_pin()).pin(1, ...).
const Table &one_pin()
{
    // In the pin list the first value is the gpio, the third the func, the fourth the input signal
    // and the fifth the output signal. 0xFF in a signal place is printed as "none", so this is
    // gpio 10 with output signal 1, shown as "uart0 tx".
    static const Table t = Table().hw_version(1).mode(0).pin(0, {10, 0xFF, 0, 0xFF, 1, 0xFF});
    return t;
}

// One row of the table that both looping tests run. The members with defaults come last, so a row
// can stop after its status.
struct Pair {
    const char *what;
    FileMap files;
    std::string value; // OLD,NEW
    std::string out;
    // 0 when the boards are equal, even if storage lines are printed; 1 when a board line is
    // printed; 2 when a file stops the comparison, in which case standard output stays empty.
    int status;
    // Exact standard error, used when `same_err_as` is empty; otherwise that run's message takes
    // its place.
    std::string err = "";
    // When set: the run whose standard error the comparison's must equal.
    std::vector<std::string> same_err_as = {};
    // Arguments placed ahead of --diff=, such as --check.
    std::vector<std::string> options = {};
};

// --diff= goes last because it ends the run: an option placed after it would not be acted on.
ToolRun run_diff(const Pair &c, bool json)
{
    std::vector<std::string> args = c.options;
    if (json)
        args.push_back("--json");
    args.push_back("--diff=" + c.value);
    return run_oem_tool(args, c.files);
}

// Builds the images and rows anew on each call. The loops bind to the returned temporary, which
// lives until the range-for ends, so references to its rows are valid inside the loop body.
std::vector<Pair> pairs()
{
    const std::string board = compiled_image(board_cfg());
    const std::string minimal = compiled_image(minimal_cfg());
    const std::string moved = compiled_image(replaced(minimal_cfg(), "    tx 10", "    tx 9"));
    // The edit touches the uart0 line of version 1, on which versions 2 and 3 are stored, so one
    // changed pin is expected as three lines, one per version.
    const std::string board_moved = compiled_image(replaced(board_cfg(), "    tx 10", "    tx 9"));
    // The comment line is part of the pattern to pin the edit to the UART1 entry, since "1 0 2" by
    // itself could match elsewhere. The second number is the core, hence "uart1: core 0 -> 1".
    const std::string other_core = compiled_image(replaced(
        board_cfg(), "# UART1: host link with hardware flow control.\n    1 0 2", "    1 1 2"));
    // Cuts the text at the heading comment of version 3. If that heading were reworded, find()
    // would give npos, substr() would keep the whole text, and the row would fail because no
    // version is missing.
    const std::string no_v3 =
        compiled_image(board_cfg().substr(0, board_cfg().find("# Hardware version 3")));
    const std::string bad_signal = replaced(board_cfg(), "mosi 19", "mosl 19");
    const std::string base_pin = Image(one_pin()).bytes();
    // Slot 1 takes gpio 10, which slot 0 already holds. The image still compares as an ordinary
    // pin change with status 1, but under --check the same pair stops with status 2; two rows
    // below hold both outcomes.
    const std::string duplicate =
        Image(Table(one_pin()).pin(1, {10, 0xFF, 0, 1, 0xFF, 0xFF})).bytes();
    // Values follow the member order of Pair, so a row that sets `same_err_as` or `options` has to
    // pass an empty `err` before them.
    return {
        {"the same image twice", {{"a.bin", board}}, "a.bin,a.bin", "", 0},
        {"an image against its own configuration",
         {{"a.bin", board}, {"board.cfg", board_cfg()}}, "a.bin,board.cfg", "", 0},
        {"a configuration against its own image",
         {{"a.bin", board}, {"board.cfg", board_cfg()}}, "board.cfg,a.bin", "", 0},
        {"one pin moved", {{"a.bin", minimal}, {"b.bin", moved}}, "a.bin,b.bin",
         "hw 0x00000002: slot 0 uart0 tx: gpio 10 -> 9\n", 1},
        {"one pin moved in a table that two others are stored on",
         {{"a.bin", board}, {"b.bin", board_moved}}, "a.bin,b.bin",
         "hw 0x00000001: slot 5 uart0 tx: gpio 10 -> 9\n"
         "hw 0x00000002: slot 5 uart0 tx: gpio 10 -> 9\n"
         "hw 0x00000003: slot 5 uart0 tx: gpio 10 -> 9\n",
         1},
        {"an instance given to another core", {{"a.bin", board}, {"b.bin", other_core}},
         "a.bin,b.bin",
         "hw 0x00000001: uart1: core 0 -> 1\n"
         "hw 0x00000002: uart1: core 0 -> 1\n"
         "hw 0x00000003: uart1: core 0 -> 1\n",
         1},
        {"a version added", {{"a.bin", no_v3}, {"b.bin", board}}, "a.bin,b.bin",
         "hw 0x00000003: added\nstorage: size 1095 -> 1153\nstorage: tables 2 -> 3\n", 1},
        {"a version removed, the new side a configuration",
         {{"a.bin", board}, {"b.cfg", board_cfg().substr(0, board_cfg().find("# Hardware version 3"))}},
         "a.bin,b.cfg",
         "hw 0x00000003: removed\nstorage: size 1153 -> 1095\nstorage: tables 3 -> 2\n", 1},
        {"another board: identity, versions, signals and entries",
         {{"a.cfg", minimal_cfg()}, {"b.bin", base_pin}}, "a.cfg,b.bin",
         "board id: 1 -> 0\n"
         "module type: 2 -> 0\n"
         "vendor id: AB -> 0x0000\n"
         "resource version: 1 -> 0\n"
         "hw 0x00000001: added\n"
         "hw 0x00000002: removed\n",
         1},
        {"only the storage changed: a table stored whole",
         {{"a.cfg", two_versions(false)}, {"b.cfg", two_versions(true)}}, "a.cfg,b.cfg",
         "storage: size 1062 -> 1673\n"
         "storage: hw 0x00000002: differences from 0x00000001 -> whole\n",
         0},
        {"only the storage changed: another order",
         {{"a.cfg", three_whole(false)}, {"b.cfg", three_whole(true)}}, "a.cfg,b.cfg",
         "storage: hw 0x00000002: table 1 -> 2\nstorage: hw 0x00000003: table 2 -> 1\n", 0},
        {"only the storage changed: another base",
         {{"a.cfg", on_another_base(false)}, {"b.cfg", on_another_base(true)}}, "a.cfg,b.cfg",
         "storage: size 1093 -> 1105\n"
         "storage: hw 0x00000003: differences from 0x00000002 -> differences from 0x00000001\n",
         0},
        {"other bytes of the block",
         {{"a.bin", base_pin}, {"b.bin", Image(one_pin()).block_bytes(14, "\x01\x02").bytes()}},
         "a.bin,b.bin", "block: bytes 14..15 differ\n", 1},
        {"the padding of a view",
         {{"a.bin", base_pin}, {"b.bin", Image(Table(one_pin()).put(624, bytes({0}))).bytes()}},
         "a.bin,b.bin", "hw 0x00000001: padding differs\n", 1},
        {"an identity field", {{"a.bin", base_pin}, {"b.bin", Image(one_pin()).vendor("XW").bytes()}},
         "a.bin,b.bin", "vendor id: 0x0000 -> WX\n", 1},
        {"a signal replaced, both directions of one signal",
         {{"a.bin", base_pin},
          {"b.bin", Image(Table(one_pin()).pin(0, {10, 0xFF, 0, GPIO_MTX_I2C0_SDA_IN, GPIO_MTX_I2C0_SDA_OUT, 0xFF})).bytes()}},
         "a.bin,b.bin", "hw 0x00000001: slot 0 uart0 tx: input none -> i2c0 sda, output uart0 tx -> i2c0 sda\n", 1},
        {"a broken image on the old side", {{"a.bin", flipped(board, 1152)}, {"b.bin", board}},
         "a.bin,b.bin", "", 2, "", {"--hw-ver=all", "--parse=a.bin"}},
        {"an image whose block is broken", {{"a.bin", board}, {"b.bin", flipped(board, 500)}},
         "a.bin,b.bin", "", 2, "", {"--parse=b.bin"}},
        {"a configuration that does not compile on the new side",
         {{"a.bin", board}, {"b.cfg", bad_signal}}, "a.bin,b.cfg", "", 2, "",
         {"--input=b.cfg"}},
        {"a file that is not there", {{"a.bin", board}}, "a.bin,none.bin", "", 2,
         "open oem bin file(none.bin) failed, No such file or directory\n"},
        {"no comma", {{"a.bin", board}}, "a.bin", "", 2, "diff files error, value:a.bin\n"},
        {"an image finding under --check", {{"a.bin", base_pin}, {"b.bin", duplicate}},
         "a.bin,b.bin", "", 2, "", {"--check", "--hw-ver=1", "--parse=b.bin"}, {"--check"}},
        {"the same pair without --check", {{"a.bin", base_pin}, {"b.bin", duplicate}},
         "a.bin,b.bin", "hw 0x00000001: slot 1 uart0 rx: gpio free -> 10, input none -> uart0 rx, func 255 -> 0\n", 1},
        // The lines of a configuration are checked as --input= checks them.
        {"a configuration's line check under --check",
         {{"a.bin", minimal}, {"b.cfg", "general\n    bid 3000\n" + minimal_cfg()}},
         "a.bin,b.cfg", "", 2, "", {"--check", "--input=b.cfg"}, {"--check"}},
        {"a warning under --check", {{"a.bin", board}, {"b.bin", board + "\xff\xff"}},
         "a.bin,b.bin", "storage: size 1153 -> 1155\n", 0, "",
         {"--check", "--hw-ver=all", "--parse=b.bin"}, {"--check"}},
    };
}

// Probes once and keeps the answer. Importing that class fails both when the package is absent and
// when it is too old to have it, and a missing python3 also gives a nonzero status, so one check
// covers the three cases.
bool have_validator()
{
    static const bool found =
        run_program("/usr/bin/env",
                    {"python3", "-c", "from jsonschema import Draft202012Validator"})
            .status == 0;
    return found;
}

TEST(Diff, PairsGiveTheirLinesStatusAndMessage)
{
    for (const Pair &c : pairs()) {
        SCOPED_TRACE(c.what);
        ToolRun run = run_diff(c, false);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        std::string err = c.err;
        // The reference run gets the same files under the same names, so the messages can match to
        // the byte. For a broken b.bin, the comparison must print what --parse=b.bin prints.
        if (!c.same_err_as.empty()) {
            ToolRun other = run_oem_tool(c.same_err_as, c.files);
            // If the reference run printed nothing, two empty strings would compare equal and
            // prove nothing.
            EXPECT_FALSE(other.err.empty());
            err = other.err;
        }
        EXPECT_EQ(run.err, err);
        // Catches a row of status 2 that states no message, which would otherwise pass with a
        // silent failure of the tool.
        EXPECT_FALSE(err.empty() && c.status == 2);
    }
}

TEST(Diff, JsonSaysTheSameAndValidates)
{
    // The skip leaves the whole test, including the comparisons with the text form that need no
    // Python.
    if (!have_validator())
        GTEST_SKIP() << "no python3 with jsonschema 4 or newer: apt-get install python3-jsonschema";
    std::vector<std::string> args = {"python3", source_path("tests/diff_json_check.py"),
                                     source_path("docs/oem-diff.schema.json")};
    FileMap documents;
    for (const Pair &c : pairs()) {
        SCOPED_TRACE(c.what);
        ToolRun text = run_diff(c, false);
        ToolRun json = run_diff(c, true);
        EXPECT_EQ(json.status, text.status);
        EXPECT_EQ(json.err, text.err);
        // A stopped comparison must leave no partial document, and there is nothing to validate,
        // so it gets no doc file.
        if (c.status == 2) {
            EXPECT_EQ(json.out, "");
            continue;
        }
        // One change a line, a line a change.
        size_t lines = 0, changes = 0;
        for (char ch : text.out)
            lines += ch == '\n';
        // Counts the objects of "changes" and "storage" together by their opening text. The nested
        // "old" and "new" objects begin with other keys and are not counted. For the table stored
        // whole, two lines of text match two objects, "size" and "stored".
        for (size_t at = json.out.find("{\"kind\""); at != std::string::npos;
             at = json.out.find("{\"kind\"", at + 1))
            changes++;
        EXPECT_EQ(changes, lines);
        // The number is taken before the insertion, so names run doc0, doc1 and so on without gaps
        // for skipped rows. The same string serves as argument and as file key.
        args.push_back("doc" + std::to_string(documents.size()) + ".json");
        documents[args.back()] = json.out;
    }
    // One validator run takes the collected documents after the loop, outside the row traces, so
    // its standard error is attached to the failure to tell which document is wrong.
    ToolRun check = run_program("/usr/bin/env", args, documents);
    EXPECT_EQ(check.status, 0) << check.err;
}

// The documented document of one moved pin, whole.
TEST(Diff, JsonOfOneMovedPin)
{
    // An image against a configuration, so that the "old" and "new" labels differ and a swap of
    // the sides would show.
    ToolRun run = run_oem_tool(
        {"--json", "--diff=a.bin,b.cfg"},
        {{"a.bin", compiled_image(minimal_cfg())},
         {"b.cfg", replaced(minimal_cfg(), "    tx 10", "    tx 9")}});
    EXPECT_EQ(run.status, 1);
    // The raw 255 stays in the JSON where the text form prints "none", and "changed" names just
    // the gpio although both pin objects are given in full. Key order and spacing are part of the
    // comparison.
    EXPECT_EQ(run.out,
              "{\n"
              "  \"format\": \"oem_tool-diff\",\n"
              "  \"version\": 1,\n"
              "  \"old\": \"image\",\n"
              "  \"new\": \"configuration\",\n"
              "  \"boards_differ\": true,\n"
              "  \"changes\": [\n"
              "    {\"kind\": \"pin\", \"hw_version\": 2, \"slot\": 0, \"name\": \"uart0 tx\", "
              "\"old\": {\"gpio\": 10, \"input\": 255, \"output\": 1, \"core\": 255, \"func\": 0, "
              "\"purpose\": 255, \"signal\": \"uart0 tx\"}, \"new\": {\"gpio\": 9, \"input\": 255, "
              "\"output\": 1, \"core\": 255, \"func\": 0, \"purpose\": 255, \"signal\": \"uart0 "
              "tx\"}, \"changed\": [\"gpio\"]}\n"
              "  ],\n"
              "  \"storage\": []\n"
              "}\n");
}

// Differences in storage fill the "storage" array but leave "boards_differ" false and the status
// 0. A table stored whole has a null base.
TEST(Diff, JsonOfStorageOnly)
{
    ToolRun run = run_oem_tool({"--json", "--diff=a.cfg,b.cfg"},
                               {{"a.cfg", two_versions(false)}, {"b.cfg", two_versions(true)}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "{\n"
              "  \"format\": \"oem_tool-diff\",\n"
              "  \"version\": 1,\n"
              "  \"old\": \"configuration\",\n"
              "  \"new\": \"configuration\",\n"
              "  \"boards_differ\": false,\n"
              "  \"changes\": [],\n"
              "  \"storage\": [\n"
              "    {\"kind\": \"size\", \"old\": 1062, \"new\": 1673},\n"
              "    {\"kind\": \"stored\", \"hw_version\": 2, \"old\": {\"stored\": \"differences\", "
              "\"base\": 1}, \"new\": {\"stored\": \"whole\", \"base\": null}}\n"
              "  ]\n"
              "}\n");
}

// --diff= ends the run with its status; a bare --json changes nothing else.
TEST(Diff, EndsTheRunAndJsonFlagLeavesOtherActions)
{
    const std::string board = compiled_image(board_cfg());
    // none.bin does not exist, so reaching --parse= would print an open error; status 0 and empty
    // standard error show that the run ended at --diff=.
    ToolRun after = run_oem_tool({"--diff=a.bin,a.bin", "--parse=none.bin"}, {{"a.bin", board}});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.err, "");
    ToolRun plain = run_oem_tool({"--json=a.bin"}, {{"a.bin", board}});
    ToolRun flagged = run_oem_tool({"--json", "--json=a.bin", "--parse=a.bin"}, {{"a.bin", board}});
    ToolRun parsed = run_oem_tool({"--parse=a.bin"}, {{"a.bin", board}});
    // The bare flag must neither alter --json=FILE nor turn --parse= into JSON: the output is the
    // two separate outputs joined in argument order.
    EXPECT_EQ(flagged.out, plain.out + parsed.out);
    EXPECT_EQ(flagged.status, 0);
}

} // namespace
