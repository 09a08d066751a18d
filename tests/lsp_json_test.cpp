// The language server's pure pieces, as tables: the JSON reader and the
// UTF-16 columns.
#include <gtest/gtest.h>

#include <string>

#include "oem_lsp_json.h"
#include "oem_lsp_utf16.h"

namespace {

struct ParseCase {
    const char *text;
    bool ok;
};

TEST(LspJson, AcceptsJsonAndNothingElse)
{
    const ParseCase cases[] = {
        {"{}", true}, {" [1, -2.5e+3, true, false, null, \"a\\u00e9\"] ", true},
        {"{\"a\":{\"b\":[{}]}}", true}, {"0", true}, {"\"\\ud834\\udd1e\"", true},
        {"", false}, {"{", false}, {"[1,]", false}, {"{\"a\" 1}", false}, {"01", false},
        {"1.", false}, {"-", false}, {"\"\\x\"", false}, {"\"a\nb\"", false}, {"tru", false},
        {"{} {}", false}, {"\"\\u12\"", false}, {"[\"a\"", false}, {"nul", false},
    };
    for (const ParseCase &c : cases) {
        json_doc_t doc = {};
        EXPECT_EQ(json_parse(c.text, strlen(c.text), &doc), c.ok) << c.text;
        json_release(&doc);
    }
}

// The scan passes over plain bytes eight at a time: a byte that ends or
// breaks a string must stop it at every place of such a word.
TEST(LspJson, StringScanStopsEverywhere)
{
    const char *stops[] = {"\"", "\\n", "\n", "\x1f", "\t"};
    for (const char *stop : stops) {
        for (size_t at = 0; at < 24; at++) {
            std::string body = std::string(at, '\xc3') + stop + std::string(24, 'a');
            std::string text = "[\"" + body + "\"]";
            json_doc_t doc = {};
            bool ok = json_parse(text.data(), text.size(), &doc);
            // A quote ends the string early, a raw control byte is refused;
            // an escape is read as one.
            EXPECT_EQ(ok, stop[0] == '\\') << stop << " at " << at;
            json_release(&doc);
        }
    }
}

TEST(LspJson, DepthIsBounded)
{
    std::string deep(JSON_DEPTH_MAX + 1, '['), ok(JSON_DEPTH_MAX, '[');
    deep += std::string(JSON_DEPTH_MAX + 1, ']');
    ok += std::string(JSON_DEPTH_MAX, ']');
    json_doc_t doc = {};
    EXPECT_FALSE(json_parse(deep.data(), deep.size(), &doc));
    EXPECT_TRUE(json_parse(ok.data(), ok.size(), &doc));
    json_release(&doc);
}

TEST(LspJson, MembersNumbersAndStrings)
{
    const char *text = "{\"id\":-9223372036854775808,\"big\":9223372036854775808,\"f\":1.5,"
                       "\"p\":{\"t\":{\"uri\":\"a\\\"\\\\\\/\\n\\u00e9\\ud834\\udd1e\\udc00\"}}}";
    json_doc_t doc = {};
    ASSERT_TRUE(json_parse(text, strlen(text), &doc));
    int64_t v = 0;
    EXPECT_TRUE(json_int(&doc, json_get(&doc, 0, "id"), &v));
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_FALSE(json_int(&doc, json_get(&doc, 0, "big"), &v));
    EXPECT_FALSE(json_int(&doc, json_get(&doc, 0, "f"), &v));
    EXPECT_EQ(json_get(&doc, 0, "p.t.none"), JSON_NONE);
    EXPECT_EQ(json_get(&doc, 0, "id.x"), JSON_NONE);
    out_buf_t o = out_memory();
    ASSERT_TRUE(json_string_decode(&doc, json_get(&doc, 0, "p.t.uri"), &o));
    // A lone low surrogate becomes U+FFFD.
    EXPECT_EQ(std::string(o.data, o.len), "a\"\\/\n\xc3\xa9\xf0\x9d\x84\x9e\xef\xbf\xbd");
    out_release(&o);
    json_release(&doc);
}

struct ColumnCase {
    std::string text;
    uint32_t bytes, units;
};

TEST(LspColumns, Utf16UnitsAndBack)
{
    const ColumnCase cases[] = {
        {"abc", 3, 3},
        {"\xc3\xa9x", 2, 1},             // é: two bytes, one unit
        {"\xe2\x86\x92x", 3, 1},         // an arrow: three bytes, one unit
        {"\xf0\x9d\x84\x9ex", 4, 2},     // above U+FFFF: a surrogate pair
        {"\xff\xfex", 2, 2},             // bytes of no character: one unit each
        {"\xc2\x85x", 2, 1},             // a C1 control is one character
        {"\xe2\x86x", 2, 2},             // a cut sequence: each byte alone
    };
    for (const ColumnCase &c : cases) {
        EXPECT_EQ(utf16_units(c.text.data(), c.bytes), c.units) << c.text;
        EXPECT_EQ(utf16_to_byte(c.text.data(), c.text.size(), c.units), c.bytes) << c.text;
    }
    // A column inside a surrogate pair gives the character's start; one
    // past the end, the end.
    EXPECT_EQ(utf16_to_byte("\xf0\x9d\x84\x9e", 4, 1), 0u);
    EXPECT_EQ(utf16_to_byte("ab", 2, 9), 2u);
}

} // namespace
