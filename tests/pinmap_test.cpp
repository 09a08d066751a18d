// --pinmap= writes one self-contained HTML page of an image: the page's
// bytes, its policy, the data attributes of every pin element, refused
// images and versions; and the page's SHA-256 and escaping helpers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "oem_out.h"
#include "oem_pinmap_sha256.h"
#include "run_tool.h"

namespace {

using image::bytes;
using image::Image;
using image::Table;

/* ------------------------------------------------------------ SHA-256 */

std::string hex_digest(const std::string &text)
{
    sha256_digest_t d = sha256(text.data(), text.size());
    return hex(std::string(reinterpret_cast<const char *>(d.bytes), sizeof d.bytes));
}

// "ba 78 16 ..." from "ba7816...".
std::string spaced(const std::string &digits)
{
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2)
        out += (i ? " " : "") + digits.substr(i, 2);
    return out;
}

// The compiler computes the hash: the policy's hashes cost no run time.
static_assert(sha256("abc", 3).bytes[0] == 0xba && sha256("abc", 3).bytes[31] == 0xad,
              "sha256 is a constant expression");

TEST(PinmapSha256, KnownDigests)
{
    struct Case {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
         "rlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // Around the block size: the length goes into this block or the next.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hex_digest(c.text), spaced(c.digest)) << c.text.size() << " bytes";
}

TEST(PinmapSha256, Base64)
{
    const char *cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
    for (const auto &c : cases) {
        char text[16];
        base64_encode(reinterpret_cast<const uint8_t *>(c[0]), strlen(c[0]), text);
        EXPECT_STREQ(text, c[1]);
    }
    EXPECT_STREQ(sha256_base64("abc", 3).text, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

/* ---------------------------------------------------------- the page */

ToolRun pinmap(const std::string &img, std::vector<std::string> options = {})
{
    options.push_back("--pinmap=oem.bin");
    return run_oem_tool(options, {{"oem.bin", img}});
}

std::string board_image()
{
    return compiled_image(read_file(source_path("examples/board.cfg")));
}

TEST(Pinmap, SameImageSamePage)
{
    const std::string img = board_image();
    ToolRun first = pinmap(img), second = pinmap(img);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(first.out.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_EQ(first.out.substr(first.out.size() - 8), "</html>\n");
}

std::string element_text(const std::string &page, const std::string &tag)
{
    size_t start = page.find("<" + tag + ">"), end = page.find("</" + tag + ">");
    if (start == std::string::npos || end == std::string::npos)
        return "";
    start += tag.size() + 2;
    return page.substr(start, end - start);
}

std::string hash_source(const std::string &text)
{
    return "'sha256-" + std::string(sha256_base64(text.data(), text.size()).text) + "'";
}

// The page loads nothing: its one style and one script are named by their
// hashes, and nothing else is allowed.
TEST(Pinmap, PolicyAllowsOnlyThePagesOwnStyleAndScript)
{
    const std::string page = pinmap(board_image()).out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m,
                                  std::regex("<meta http-equiv=\"Content-Security-Policy\" "
                                             "content=\"([^\"]*)\">")));
    EXPECT_EQ(m[1].str(), "default-src 'none'; style-src " +
                              hash_source(element_text(page, "style")) + "; script-src " +
                              hash_source(element_text(page, "script")) +
                              "; base-uri 'none'; form-action 'none'");
    EXPECT_LT(m.position(0), page.find("<style>")); // in force before the style
    for (const char *outside : {"http:", "https:", " src=", "<link", "@import", "style=\"",
                                "unsafe-"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

// The data attributes of every element that stands for a pin slot, by view.
using Attributes = std::map<std::string, std::string>;

std::vector<Attributes> pin_elements(const std::string &html)
{
    std::vector<Attributes> found;
    std::regex element("<(g|td|tr) class=\"pin[^\"]*\" tabindex=\"0\"([^>]*)>");
    std::regex attribute(" data-([a-z-]+)=\"([^\"]*)\"");
    for (auto e = std::sregex_iterator(html.begin(), html.end(), element);
         e != std::sregex_iterator(); ++e) {
        Attributes a;
        std::string attrs = (*e)[2].str();
        for (auto d = std::sregex_iterator(attrs.begin(), attrs.end(), attribute);
             d != std::sregex_iterator(); ++d)
            a[(*d)[1].str()] = (*d)[2].str();
        found.push_back(a);
    }
    return found;
}

struct Views {
    std::string tables, compare, list;
};

Views split_views(const std::string &page)
{
    size_t compare = page.find("<section id=\"compare\">"), list = page.find("<section id=\"pins\">");
    return {page.substr(0, compare), page.substr(compare, list - compare), page.substr(list)};
}

// A chain whose tables hold what a page must tell apart: a pin whose input
// and output belong to two instances, a second slot for one GPIO, a GPIO
// past the grid, a LED output without an entry, a plain GPIO; the next
// table reroutes one pin, hands an instance to another core and frees a
// slot; the last is stored whole.
const uint8_t kUart1RxIn = 3, kUart0TxOut = 1, kUart1TxOut = 3, kLed10Out = 38;

Table fixture_table0()
{
    return Table()
        .hw_version(1)
        .mode(0)
        .pin(0, {10, 0xFF, 0, 0xFF, kUart0TxOut, 0xFF})
        .pin(1, {11, 1, 0, kUart1RxIn, kUart0TxOut, 0xFF})
        .pin(2, {2, 0, 0xFF, 0xFF, 0xFF, 3})
        .pin(3, {200, 0xFF, 0, 0xFF, kLed10Out, 0xFF})
        .pin(4, {10, 3, 0xFF, 0xFF, 0xFF, 0xFF})
        .entry(&iot_board_info_v1_t::uart, 0, 0, 1)
        .entry(&iot_board_info_v1_t::uart, 1, 2, 1);
}

std::string fixture_image()
{
    Table t0 = fixture_table0();
    Table t1 = Table(t0)
                   .hw_version(2)
                   .mode(1)
                   .diff_hw_ver(1)
                   .pin(0, {10, 0xFF, 0, 0xFF, kUart1TxOut, 0xFF})
                   .pin(2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
                   .entry(&iot_board_info_v1_t::uart, 1, 0, 1);
    Table t2 = Table(t0).hw_version(3);
    Image img(t0);
    img.board_id(36).vendor("XW");
    img.diff(t1, t0);
    img.full(t2);
    return img.bytes();
}

// table slot gpio input output core slot-core instance changed-base changed-prev
const char *const kFixturePins[] = {
    "0 2 2 255 255 0 0  0 0",             "0 0 10 255 1 0 255 uart0 0 0",
    "0 4 10 255 255 3 3  0 0",            "0 1 11 3 1 2 1 uart1_uart0 0 0",
    "0 3 200 255 38 255 255 ledc10 0 0",  "1 0 10 255 3 0 255 uart1 1 1",
    "1 4 10 255 255 3 3  0 0",            "1 1 11 3 1 0 1 uart1_uart0 1 1",
    "1 3 200 255 38 255 255 ledc10 0 0",  "2 2 2 255 255 0 0  0 1",
    "2 0 10 255 1 0 255 uart0 0 1",       "2 4 10 255 255 3 3  0 0",
    "2 1 11 3 1 2 1 uart1_uart0 0 1",     "2 3 200 255 38 255 255 ledc10 0 0",
};

std::string attributes_line(const Attributes &a)
{
    std::string instance = a.count("instance") ? a.at("instance") : "?";
    for (char &c : instance)
        c = c == ' ' ? '_' : c;
    std::string line;
    for (const char *key : {"table", "slot", "gpio", "input", "output", "core", "slot-core"})
        line += (a.count(key) ? a.at(key) : "?") + " ";
    return line + instance + " " + (a.count("changed-base") ? a.at("changed-base") : "?") + " " +
           (a.count("changed-prev") ? a.at("changed-prev") : "?");
}

// Each view has one element per used slot, each with the slot's values;
// a GPIO a table does not use has no element with data attributes.
TEST(Pinmap, EveryViewShowsEveryUsedSlotWithItsValues)
{
    ToolRun run = pinmap(fixture_image());
    ASSERT_EQ(run.status, 0) << run.err;
    Views views = split_views(run.out);
    std::vector<std::string> expected(std::begin(kFixturePins), std::end(kFixturePins));
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string *view : {&views.tables, &views.compare, &views.list}) {
        std::vector<std::string> got;
        for (const Attributes &a : pin_elements(*view)) {
            got.push_back(attributes_line(a));
            EXPECT_EQ(a.at("hw-ver"), "0x0000000" + std::to_string(std::stoi(a.at("table")) + 1));
        }
        // Each view has its own order; the list's is table by table.
        if (view != &views.list)
            std::sort(got.begin(), got.end());
        EXPECT_EQ(got, view == &views.list ? expected : sorted) << view->substr(0, 40);
    }
    size_t with_data = 0;
    for (size_t at = run.out.find(" data-gpio="); at != std::string::npos;
         at = run.out.find(" data-gpio=", at + 1))
        with_data++;
    EXPECT_EQ(with_data, 3 * expected.size());
}

TEST(Pinmap, TheComparisonMarksAFreedSlot)
{
    Views views = split_views(pinmap(fixture_image()).out);
    // GPIO 2's row: used in table 0, freed in table 1 (against its base and
    // the table before it), used again in the whole table 2.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(views.compare, m,
                                  std::regex("<tr><th scope=\"row\">2</th><td class=\"pin[^>]*>"
                                             "[^\n]*?</td>(<td[^>]*>.*?</td>)<td class=\"pin")));
    EXPECT_EQ(m[1].str(), "<td class=\"free\">free<span class=\"mk mp\">P</span>"
                          "<span class=\"mk mb\">B</span></td>");
    // The second slot of GPIO 10 has its own row.
    EXPECT_NE(views.compare.find("<th scope=\"row\">10 (slot 2 of the GPIO)</th>"),
              std::string::npos);
}

TEST(Pinmap, SlotsWithoutACellFollowTheGrid)
{
    Views views = split_views(pinmap(fixture_image()).out);
    size_t further = views.tables.find("<h3>Further pin slots</h3>");
    ASSERT_NE(further, std::string::npos);
    std::string after = views.tables.substr(further, views.tables.find("</svg>", further) - further);
    std::vector<std::string> gpios;
    for (const Attributes &a : pin_elements(after))
        gpios.push_back(a.at("gpio") + "/" + a.at("slot"));
    EXPECT_EQ(gpios, (std::vector<std::string>{"10/4", "200/3"}));
}

TEST(Pinmap, TheBlocksIdentityAndEveryTablesCheck)
{
    const std::string page = pinmap(fixture_image()).out;
    for (const char *row : {"<th scope=\"row\">Board id</th><td>36</td>",
                            // stored second character first: `vid WX`
                            "<th scope=\"row\">Vendor id</th><td>WX</td>",
                            "<td><a href=\"#table-1\">1</a></td><td class=\"code\">0x00000002"
                            "</td><td>as differences from table 0</td><td>1031</td>",
                            "<td><a href=\"#table-2\">2</a></td><td class=\"code\">0x00000003"
                            "</td><td>whole</td>"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
    EXPECT_TRUE(std::regex_search(page, std::regex("<td class=\"pass\">pass</td>")));
}

std::vector<std::string> section_order(const std::string &page)
{
    std::vector<std::string> ids;
    std::regex section("<section id=\"([a-z0-9-]+)\"");
    for (auto s = std::sregex_iterator(page.begin(), page.end(), section);
         s != std::sregex_iterator(); ++s)
        ids.push_back((*s)[1].str());
    return ids;
}

// The vendor code reads as `vid` writes it, not in the text report's byte
// order (the report prints `vid QZ` as "ZQ").
TEST(Pinmap, TheVendorCodeReadsAsTheConfigurationWritesIt)
{
    const char *cases[][2] = {
        {"QZ", "QZ"},
        {"Q", "Q"}, // the second byte 0: the report's text would be empty
        {"<&", "&lt;&amp;"},
    };
    for (const auto &c : cases) {
        std::string img = compiled_image(std::string("general\n    vid ") + c[0] +
                                         "\nrc_hdr\n    hw_ver 1\n    mode 0\n");
        ToolRun run = pinmap(img);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("<th scope=\"row\">Vendor id</th><td>") + c[1] +
                               "</td>"),
                  std::string::npos)
            << c[0];
    }
}

// A table whose pins and entries are those of the table before it, however
// it is stored, shows no pins of its own: its section names the first
// table of the run, which alone has a column and rows for them.
std::string repeating_image()
{
    Table t0 = fixture_table0();
    Table t3 = Table(t0).hw_version(4).entry(&iot_board_info_v1_t::uart, 2, 1, 1);
    Image img(t0);
    img.diff(Table(t0).hw_version(2).mode(1).diff_hw_ver(1), t0); // no differences
    img.full(Table(t0).hw_version(3));
    img.full(t3); // an entry no pin uses differs: pins of its own
    img.diff(Table(t3).hw_version(5).mode(1).diff_hw_ver(4), t3);
    return img.bytes();
}

TEST(Pinmap, ATableThatRepeatsTheOneBeforeItShowsNoSecondGrid)
{
    ToolRun run = pinmap(repeating_image());
    ASSERT_EQ(run.status, 0) << run.err;
    Views views = split_views(run.out);
    for (const std::string *view : {&views.tables, &views.compare, &views.list}) {
        std::map<std::string, int> per_table;
        for (const Attributes &a : pin_elements(*view))
            per_table[a.at("table")]++;
        EXPECT_EQ(per_table, (std::map<std::string, int>{{"0", 5}, {"3", 5}}))
            << view->substr(0, 40);
    }
    for (int k : {0, 1, 2, 3, 4}) {
        std::string id = "<section id=\"table-" + std::to_string(k) + "\"";
        size_t start = views.tables.find(id);
        ASSERT_NE(start, std::string::npos) << k;
        std::string section = views.tables.substr(start, views.tables.find("</section>", start) - start);
        bool repeat = k == 1 || k == 2 || k == 4;
        std::string same = "<p class=\"same\">Same pins as <a href=\"#table-" +
                           std::string(k == 4 ? "3" : "0") + "\">";
        EXPECT_EQ(section.find("<svg") == std::string::npos, repeat) << k;
        EXPECT_EQ(section.find(same) != std::string::npos, repeat) << k;
        EXPECT_NE(run.out.find("<li><a href=\"#table-" + std::to_string(k) + "\">"),
                  std::string::npos)
            << "the nav lists table " << k;
    }
    std::smatch head;
    ASSERT_TRUE(std::regex_search(views.compare, head, std::regex("<thead>.*?</thead>")));
    EXPECT_EQ(std::regex_replace(head.str(), std::regex("(<[^>]*>)+"), "|"),
              "|GPIO|Table 0|0x00000001|same pins: tables 1 to 2|Table 3|0x00000004|"
              "same pins: table 4|");
}

// --hw-ver= puts the first table of its version first; all, none and no
// choice keep the chain's order.
TEST(Pinmap, HwVerChoosesTheTableShownFirst)
{
    const std::string img = fixture_image();
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> sections;
    } cases[] = {
        {{}, {"table-0", "table-1", "table-2", "compare", "pins"}},
        {{"--hw-ver=3"}, {"table-2", "table-0", "table-1", "compare", "pins"}},
        {{"--hw-ver=0x2"}, {"table-1", "table-0", "table-2", "compare", "pins"}},
        {{"--hw-ver=all"}, {"table-0", "table-1", "table-2", "compare", "pins"}},
        {{"--hw-ver=none"}, {"table-0", "table-1", "table-2", "compare", "pins"}},
    };
    // A table with the pins of the one before it can come first too.
    ToolRun repeat_first = pinmap(repeating_image(), {"--hw-ver=3"});
    EXPECT_EQ(section_order(repeat_first.out).front(), "table-2");
    EXPECT_LT(repeat_first.out.find("Same pins as <a href=\"#table-0\">"),
              repeat_first.out.find("id=\"table-0\""));
    for (const Case &c : cases) {
        ToolRun run = pinmap(img, c.options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(section_order(run.out), c.sections)
            << (c.options.empty() ? "no choice" : c.options[0]);
    }
}

TEST(Pinmap, AVersionTheImageLacksIsRefused)
{
    const std::string img = fixture_image();
    ToolRun run = pinmap(img, {"--hw-ver=7"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "resource does not match but no other resource\n\n");
    // --parse= says the same of a version it cannot rebuild.
    EXPECT_EQ(run_oem_tool({"--hw-ver=7", "--parse=oem.bin"}, {{"oem.bin", img}}).err, run.err);
}

// A bad image stops the pin map as it stops --parse=, with its message,
// and nothing goes to standard output.
TEST(Pinmap, RefusesWhatParseRefuses)
{
    const std::string img = board_image();
    std::string bad_crc = img;
    bad_crc[1031 + 20] = char(bad_crc[1031 + 20] ^ 1);
    std::string bad_block = img;
    bad_block[0] = char(bad_block[0] ^ 1);
    Table v1 = Table().hw_version(1).mode(0);
    Image no_base(v1);
    no_base.diff(Table(v1).hw_version(2).mode(1).diff_hw_ver(9), v1);
    struct Case {
        const char *what;
        std::string image;
    } cases[] = {
        {"the block's check byte", bad_block},
        {"a table's CRC-32", bad_crc},
        {"a chain that runs past the file", img.substr(0, 1100)},
        {"a table without its base", no_base.bytes()},
        {"an empty file", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun parse = run_oem_tool({"--hw-ver=none", "--parse=oem.bin"}, {{"oem.bin", c.image}});
        ToolRun run = pinmap(c.image);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.err, parse.err);
    }
    ToolRun missing = run_oem_tool({"--pinmap=nothing.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, run_oem_tool({"--parse=nothing.bin"}).err);
}

// Characters a Windows file name can hold too; the others are in the
// escaping's own test above.
TEST(Pinmap, TheFileNameIsEscaped)
{
    const std::string name = "a&b'c.bin";
    ToolRun run = run_oem_tool({"--pinmap=" + name}, {{name, fixture_image()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("<title>Pin map of a&amp;b&#39;c.bin</title>"), std::string::npos);
    EXPECT_NE(run.out.find("<h1>Pin map of a&amp;b&#39;c.bin</h1>"), std::string::npos);
    EXPECT_EQ(run.out.find(name), std::string::npos);
}

// The page leaves the tool state as an inspection does.
TEST(Pinmap, LaterOutputWritesTheImageRead)
{
    const std::string img = fixture_image();
    ToolRun run = run_oem_tool({"--pinmap=oem.bin", "--output=copy.bin"}, {{"oem.bin", img}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(hex(run.file("copy.bin")), hex(img));
}

} // namespace
