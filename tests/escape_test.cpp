// The escape module's functions, as tables of input bytes and what they
// become; then the program on a terminal, where bytes from files reach
// standard output and standard error escaped, and in a pipe, where they
// stay as they are.
#include <cstdarg>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "oem_escape.h"
#include "run_tool.h"

namespace {

using image::Image;
using image::Table;

/* --------------------------------------------------------------- UTF-8 */

TEST(Escape, Utf8Sequences)
{
    // Length 0 stands for a rejected sequence, and the code point in those rows is a filler. An
    // accepted row by hand: e2 82 ac gives 0x2000 + 0x80 + 0x2c = 0x20ac. The rejected ones sit
    // just past a limit: e0 9f bf would be 0x7ff, which fits in two bytes, ed a0 80 would be
    // 0xd800, and f4 90 80 80 would be 0x110000.
    const struct {
        const char *what;
        std::string bytes;
        size_t length;
        uint32_t code_point;
    } cases[] = {
        {"ASCII", "A", 1, 0x41},
        {"a control byte is ASCII too", "\x1b", 1, 0x1b},
        {"two bytes", "\xc3\xa4", 2, 0xe4},
        {"a C1 control", "\xc2\x85", 2, 0x85},
        {"three bytes", "\xe2\x82\xac", 3, 0x20ac},
        {"a bidi override", "\xe2\x80\xae", 3, 0x202e},
        {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1f600},
        {"the last code point", "\xf4\x8f\xbf\xbf", 4, 0x10ffff},
        {"a lone continuation byte", "\x80", 0, 0},
        {"an overlong '/'", "\xc0\xaf", 0, 0},
        {"an overlong of three bytes", "\xe0\x9f\xbf", 0, 0},
        {"a surrogate", "\xed\xa0\x80", 0, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
        {"cut short", "\xe2\x82", 0, 0},
        {"a bad third byte", "\xe2\x82\x41", 0, 0},
        {"no lead byte past 0xF4", "\xf5\x80\x80\x80", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t code_point = 0;
        // The size goes along with the bytes, so a sequence cut short is recognised by its length
        // and not by whatever follows it in memory.
        size_t length = utf8_sequence(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                      c.bytes.size(), &code_point);
        EXPECT_EQ(length, c.length);
        // What a rejected sequence leaves in code_point is not part of the contract tested here.
        if (length != 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
    }
}

/* ---------------------------------------------------------- plain text */

std::string written(void (*write)(out_buf_t *, const std::string &), const std::string &in)
{
    // Runs one writer on a fresh memory buffer and returns what it wrote. The text is copied out
    // before out_release, and a null data pointer is replaced by an empty string. The writer is a
    // plain function pointer, so the lambdas passed in cannot capture anything.
    out_buf_t o = out_memory();
    write(&o, in);
    std::string text(o.data ? o.data : "", o.len);
    out_release(&o);
    return text;
}

std::string as_plain(const std::string &raw)
{
    return written([](out_buf_t *o, const std::string &in) { out_plain(o, in.data(), in.size()); },
                   raw);
}

TEST(Escape, PlainTextRule)
{
    // Space and "~" are the two ends of printable ASCII and stay; their neighbours 0x1f and 0x7f
    // are escaped. The backslash is doubled so that a real one cannot be mistaken for the start of
    // an escape.
    const char *cases[][2] = {
        {"board.bin", "board.bin"},
        {" ~", " ~"},
        {"a\\b", "a\\\\b"},
        {"\t\n\r", "\\t\\n\\r"},
        {"\x01\x0b\x1b\x1f", "\\x01\\x0b\\x1b\\x1f"},
        {"\x7f", "\\x7f"},
        {"\x80\xff", "\\x80\\xff"},
        {"Pl\xc3\xa4tine", "Pl\\xc3\\xa4tine"}, // valid UTF-8 is escaped too
        {"\xe2\x80\xae", "\\xe2\\x80\\xae"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(as_plain(c[0]), c[1]) << hex(c[0]);
    // Kept out of the table because its entries are C strings, which would end at the zero byte.
    // The explicit length 3 carries it through.
    EXPECT_EQ(as_plain(std::string("a\0b", 3)), "a\\x00b");
}

// Calls put_plain_cut on a buffer with eight "#" behind the room it is told about; any change to
// them shows a write past the end. The returned pointer marks the end of the text, so the result's
// length comes from it and not from a terminator.
std::string cut(const std::string &text, size_t room)
{
    std::string buffer(room + 8, '#');
    char *end = put_plain_cut(&buffer[0], room, text.c_str());
    EXPECT_EQ(buffer.substr(room), std::string(8, '#')) << "wrote past the room";
    return buffer.substr(0, static_cast<size_t>(end - buffer.data()));
}

// Whole escapes while more than one escape and "..." are left, then "...".
TEST(Escape, PlainTextCutToFit)
{
    // The margin is 7 bytes: 4 for the longest escape and 3 for the dots. With room 20, copying
    // stops once 13 bytes are written and 7 are left; dots follow if text remains. After 12
    // letters 8 are left, so \x01 still goes in whole, and the result is 12 + 4 + 3 = 19 bytes.
    // With room 12, three \t leave 6, which gives 9 bytes.
    const struct {
        const char *what;
        std::string text;
        size_t room;
        std::string shown;
    } cases[] = {
        {"short text whole", "abc", 20, "abc"},
        {"the empty text", "", 8, ""},
        {"cut at the margin", std::string(20, 'k'), 20, std::string(13, 'k') + "..."},
        {"the text that just fits the margin", std::string(13, 'k'), 20, std::string(13, 'k')},
        {"one byte over the margin", std::string(14, 'k'), 20, std::string(13, 'k') + "..."},
        {"an escape is never split", std::string(12, 'k') + "\x01\x02", 20,
         std::string(12, 'k') + "\\x01..."},
        {"escapes at the end of the room", std::string(6, '\t'), 12, "\\t\\t\\t..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cut(c.text, c.room), c.shown);
        EXPECT_LE(cut(c.text, c.room).size(), c.room);
    }
}

// Turns a variable argument list into the va_list that out_vformat_plain takes, and returns the
// text written to a memory buffer.
std::string format_plain(const char *format, ...)
{
    out_buf_t o = out_memory();
    va_list args;
    va_start(args, format);
    out_vformat_plain(&o, format, args);
    va_end(args);
    std::string text(o.data ? o.data : "", o.len);
    out_release(&o);
    return text;
}

// The format's own bytes stay; each %s argument follows the rule; the
// numbers are those of printf.
TEST(Escape, MessagesEscapeOnlyTheirStringArguments)
{
    // The line feed inside the file name becomes two visible characters, whereas the one that ends
    // the next format is kept, since it belongs to the message itself.
    EXPECT_EQ(format_plain("error opening %s: %s", "a\nb.cfg", "No such file"),
              "error opening a\\nb.cfg: No such file");
    EXPECT_EQ(format_plain("diff data length exceeded the limit\n"),
              "diff data length exceeded the limit\n");
    EXPECT_EQ(format_plain("device:%s, number:%d\n", "\x1b[2J", -12),
              "device:\\x1b[2J, number:-12\n");
    // A precision counts bytes of the argument, not characters shown: three bytes, "ab" and 0x07,
    // come out as six characters. The same holds for the fixed precision below, where two bytes
    // give five.
    EXPECT_EQ(format_plain("unknown check, name:%.*s", 3, "ab\x07zzz"),
              "unknown check, name:ab\\x07");
    EXPECT_EQ(format_plain("name:%.2s.", "\x01xyz"), "name:\\x01x.");
    // The limits of 32 bits. The lowest int is written as -2147483647 - 1 because 2147483648 does
    // not fit in an int, so negating it would not give an int constant.
    EXPECT_EQ(format_plain("version(0x%08x) %x %u %d", 0x2aU, 0xffffffffU, 4294967295U,
                           static_cast<int>(-2147483647 - 1)),
              "version(0x0000002a) ffffffff 4294967295 -2147483648");
    EXPECT_EQ(format_plain("%5d|%05u|%3x|100%%", 42, 7U, 0xabcU), "   42|00007|abc|100%");
}

/* ---------------------------------------------------------------- HTML */

std::string as_html(const std::string &raw)
{
    return written(
        [](out_buf_t *o, const std::string &in) { out_html_bytes(o, in.data(), in.size()); }, raw);
}

// Unlike the plain rule, valid UTF-8 passes unchanged here, apart from C1 controls and the
// bidirectional controls U+202A to U+202E and U+2066 to U+2069. Bytes that form no valid sequence
// are escaped one by one.
TEST(Escape, HtmlText)
{
    // The rows go by pairs around each limit: U+0085 is escaped and U+00A0 kept, U+202E escaped
    // and U+202F kept. A literal is split, as in "\xaa" "b", where the next letter is a hex digit
    // that the compiler would otherwise take into the escape.
    const char *cases[][2] = {
        {"board.bin", "board.bin"},
        {"<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&quot;"},
        {"a\\b", "a\\\\b"},
        {"\x01\t\x7f", "\\x01\\t\\x7f"},
        {"Pl\xc3\xa4tine \xe2\x82\xac \xf0\x9f\x98\x80", "Pl\xc3\xa4tine \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xc2\x85", "\\xc2\\x85"}, // a C1 control character
        {"\xc2\xa0", "\xc2\xa0"},   // the first character past them
        {"a\xe2\x80\xaa" "b", "a\\xe2\\x80\\xaab"},  // U+202A, the first override
        {"\xe2\x80\xae", "\\xe2\\x80\\xae"},         // U+202E, the last
        {"\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"}, // U+2066, U+2069
        {"\xe2\x80\xa9\xe2\x80\xaf", "\xe2\x80\xa9\xe2\x80\xaf"},       // U+2029, U+202F
        {"\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x81\xa5\xe2\x81\xaa"},       // U+2065, U+206A
    };
    // The input is shown in hex on failure, since many of the rows hold bytes that cannot be read
    // as text.
    for (const auto &c : cases)
        EXPECT_EQ(as_html(c[0]), c[1]) << hex(c[0]);
}

/* ---------------------------------------------------------------- JSON */

TEST(Escape, JsonStrings)
{
    // The flag tells whether the string stands for the input exactly. In the last row e2 82 is cut
    // short by "A", so each of the two bytes is written as the code point of the same value,
    // U+00E2 and U+0082, and the result is false. Byte 0x7f and the bidirectional override stay
    // raw here, unlike in HTML.
    const struct {
        std::string bytes;
        const char *shown;
        bool exact;
    } cases[] = {
        {"board.bin", "\"board.bin\"", true},
        {"\"\\\b\f\n\r\t", "\"\\\"\\\\\\b\\f\\n\\r\\t\"", true},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\"", true},
        {"\xc3\xa4\xe2\x80\xae", "\"\xc3\xa4\xe2\x80\xae\"", true},
        {"a\xe2\x82" "Ab", "\"a\xc3\xa2\xc2\x82" "Ab\"", false},
    };
    for (const auto &c : cases) {
        out_buf_t o = out_memory();
        bool exact = out_json_string(&o, reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                     c.bytes.size());
        // No check for null data is needed, as each case writes at least the two quotes.
        EXPECT_EQ(std::string(o.data, o.len), c.shown) << hex(c.bytes);
        EXPECT_EQ(exact, c.exact) << hex(c.bytes);
        out_release(&o);
    }
}

/* ---------------------------------------------- the program on a terminal */

const std::string kForged = "a\x1b[2J\rb.bin"; // clears the screen, returns the cursor
// Just the escape byte and the carriage return change; the "[2J" between them is printable, and
// harmless to a terminal without the byte before it.
const std::string kForgedShown = "a\\x1b[2J\\rb.bin";

// An image of a single table with a vendor code of the test's choice. Version 2 lets a plain
// --parse= find its table and exit with 0.
std::string one_table_image(const char *vendor)
{
    return Image(Table().hw_version(2).mode(0)).vendor(vendor).bytes();
}

// The report's lines that quote the file: the name and the vendor code.
TEST(Escape, TheReportEscapesFileBytesOnATerminalOnly)
{
    const FileMap files = {{kForged, one_table_image("\x07\x1b")}};
    // Standard output alone is asked to be a terminal here; the messages test below does the same
    // with standard error.
    ToolRun tty = run_oem_tool_on_terminal(TerminalStream::out, {"--parse=" + kForged}, files);
    ToolRun pipe = run_oem_tool({"--parse=" + kForged}, files);
    ASSERT_EQ(tty.status, 0) << tty.err;
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    // The expected terminal text is built from the piped report, so that beyond the two replaced
    // lines any difference between the two fails the test.
    std::string expected = pipe.out;
    // Replaces the first match. The ASSERT leaves just the lambda, not the test, so a missing line
    // is reported and the comparison at the end still runs.
    auto replace = [&expected](const std::string &from, const std::string &to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("open oem bin file(" + kForged + ") succeed\n",
            "open oem bin file(" + kForgedShown + ") succeed\n");
    replace("vendor id:\x07\x1b\n", "vendor id:\\x07\\x1b\n");
    EXPECT_EQ(tty.out, expected);
}

// Fatal messages: the quoted bytes escaped, the format's line feeds kept.
TEST(Escape, MessagesEscapeQuotedBytesOnATerminalOnly)
{
    // An empty on_terminal means that both streams show the same text. The --hw-ver= row holds
    // both kinds of line feed: the one inside the value is escaped, the one after it comes from
    // the format and stays.
    const struct {
        const char *what;
        std::vector<std::string> args;
        FileMap files;
        std::string in_pipe;
        std::string on_terminal;
    } cases[] = {
        {"an image that cannot be opened", {"--parse=" + kForged}, {},
         "open oem bin file(" + kForged + ") failed, No such file or directory\n",
         "open oem bin file(" + kForgedShown + ") failed, No such file or directory\n"},
        {"a board that cannot be opened", {"--input=" + kForged}, {},
         "error opening " + kForged + ": No such file or directory\n",
         "error opening " + kForgedShown + ": No such file or directory\n"},
        {"a bad --hw-ver=", {"--hw-ver=1\n2"}, {}, "hw version error, value:1\n2\n",
         "hw version error, value:1\\n2\n"},
        {"an unknown check", {"--check=a\tb"}, {}, "unknown check, name:a\tb\n",
         "unknown check, name:a\\tb\n"},
        {"a message that ends in a line feed", {"--parse=oem.bin"},
         {{"oem.bin", Image(Table().hw_version(1).mode(0)).bytes()}},
         "resource does not match but no other resource\n\n",
         "resource does not match but no other resource\n\n"},
        {"a compiler message quoting a word", {"--input=b.cfg"},
         {{"b.cfg", "rc_hdr\n    hw_ver 1\n    mode 0\nspi\n    \x1b[2J 4\n"}},
         "signal type error, category:spi, signal str:\x1b[2J\n\n",
         "signal type error, category:spi, signal str:\\x1b[2J\n\n"},
        {"the usage text", {"--bogus"}, {},
         "usage: oem_tool --input=INPUT --output=OUTPUT --parse=BINFILE\n"
         "Generate or parse oem bin based board's configure.\n"
         "Options:\n"
         "  --input=INPUT  board configure.\n"
         "  --output=OUTPUT oem bin file.\n"
         "  --parse=BINFILE oem bin file.\n\n\n",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun pipe = run_oem_tool(c.args, c.files);
        // Now standard error is the terminal, since these messages are written there.
        ToolRun tty = run_oem_tool_on_terminal(TerminalStream::err, c.args, c.files);
        EXPECT_EQ(pipe.status, 1);
        EXPECT_EQ(tty.status, 1);
        EXPECT_EQ(pipe.err, c.in_pipe);
        EXPECT_EQ(tty.err, c.on_terminal.empty() ? c.in_pipe : c.on_terminal);
    }
}

// On a terminal the decompiled text shows the vendor code's bytes escaped
// too; into a file they stay, and the text compiles back.
TEST(Escape, TheDecompiledVendorLineEscapesOnATerminalOnly)
{
    const FileMap files = {{"oem.bin", one_table_image("\x1b" "A")}};
    ToolRun pipe = run_oem_tool({"--decompile=oem.bin"}, files);
    ToolRun tty = run_oem_tool_on_terminal(TerminalStream::out, {"--decompile=oem.bin"}, files);
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    // This comment line is the same in both runs, because it carries the escaped form even in a
    // file. The vid line after it is the one that differs.
    const std::string comment = "    # vendor code A\\x1b, written raw on the next line\n";
    EXPECT_NE(pipe.out.find(comment + "    vid A\x1b\n"), std::string::npos) << pipe.out;
    EXPECT_NE(tty.out.find(comment + "    vid A\\x1b\n"), std::string::npos) << tty.out;
    // Searches the whole output, so a raw escape byte in any other line fails the test as well.
    EXPECT_EQ(tty.out.find('\x1b'), std::string::npos);
}

// Findings are escaped into a pipe as on a terminal: they are the
// program's own lines.
TEST(Escape, FindingsAreEscapedInAPipeToo)
{
    // The unknown word "bogus" in the board is there to provoke a finding, which begins with the
    // name of the file.
    ToolRun run = run_oem_tool({"--check", "--input=" + kForged},
                               {{kForged, "rc_hdr\n    hw_ver 1\n    mode 0\n    bogus 1\n"}});
    // Takes the text before the first colon, which is the file name. This works because the forged
    // name has no colon of its own.
    EXPECT_EQ(run.err.substr(0, run.err.find(':')), kForgedShown);
}

} // namespace
