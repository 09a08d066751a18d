// The canonical layout of --fmt= and --fmt-check=: the layout rules on
// small texts, the lines that must stay as they were because the image
// would change, and the two options as a user runs them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iot_oem.h"
#include "oem_fmt.h"
#include "run_tool.h"

namespace {

// Checks the formatter at two levels: as a library call on small texts, and as the tool's --fmt=
// and --fmt-check= options. The layout cases run in process, where a table of inputs and expected
// texts is compared and each expected text is formatted again to prove it stays fixed. The later
// tests run the tool on files and compare its output, messages and status, and some also compare
// the images compiled before and after formatting. Cases that depend on a successful compile
// append a small complete table, because the formatter decides differently for text that does not
// compile.
std::string formatted(const std::string &text)
{
    out_buf_t out = out_memory();
    oem_fmt_text(text.data(), text.size(), &out);
    // The data pointer can be null when nothing was written, as with an empty text, so an empty
    // literal stands in. Passing the length keeps NUL bytes in the result. The copy has to be made
    // before the buffer is released.
    std::string result(out.data ? out.data : "", out.len);
    out_release(&out);
    return result;
}

// `what` labels a failure. `out` must itself be in the layout, since it is also used as an input.
struct FmtCase {
    const char *what;
    std::string in;
    std::string out;
};

// A table that compiles, for cases that need the compile to succeed.
const std::string kTable = "rc_hdr\n    hw_ver 2\n    mode 0\n";

// The second check formats the expected text rather than the actual result, so a wrong layout and
// a layout that is not stable show up as separate failures.
void expect_cases(const std::vector<FmtCase> &cases)
{
    for (const FmtCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formatted(c.in), c.out);
        EXPECT_EQ(formatted(c.out), c.out) << "not idempotent";
    }
}

TEST(FmtLayout, IndentationSpacingAndLineEnds)
{
    // A CR belongs to the line end only directly before the newline. Elsewhere it is an ordinary
    // word character, so "vid   \r BA" comes out as three words with single spaces.
    expect_cases({
        {"detail lines take four spaces, words one", "general\n  bid   12\n        mid 3\n",
         "general\n    bid 12\n    mid 3\n"},
        {"category line words", "uart   debug   console\n", "uart debug console\n"},
        {"white space at the end goes, the line end stays", "general  \t\r\n    bid 12 \t\n",
         "general\r\n    bid 12\n"},
        {"CR LF kept line by line", "general\r\n bid 1\n mid 2\r\n",
         "general\r\n    bid 1\n    mid 2\r\n"},
        {"no newline at the end stays so", "general\n  bid 12", "general\n    bid 12"},
        {"an empty text", "", ""},
        {"a word with a CR inside stays one word", "general\n  vid   \r BA\n",
         "general\n    vid \r BA\n"},
    });
}

TEST(FmtLayout, CommentsAndBlankLines)
{
    // A run of blank lines shrinks to one even at the start or end of the text; it is not removed.
    // The line that stays has its white space stripped but keeps its own line end.
    expect_cases({
        {"comments keep column 0 or take the indentation; their text stays",
         "#  top   note \n  #in  block\n\t# tab\n", "#  top   note\n    #in  block\n    # tab\n"},
        {"at most one blank line in a row; white space only becomes empty",
         "\n\ngeneral\n \n\t\n\n    bid 1\n\n\n", "\ngeneral\n\n    bid 1\n\n"},
        {"a kept blank line keeps its CR LF", "general\r\n\r\n \r\n    bid 1\r\n",
         "general\r\n\r\n    bid 1\r\n"},
    });
}

TEST(FmtLayout, TrailingComments)
{
    // The comment column is one space past the widest line of the block. In the first case the
    // texts are 5, 4 and 6 characters wide, so the comments follow after 2, 3 and 1 spaces. In the
    // last case "bid 12" and the "vid" line are both 6 characters although the latter has 7 bytes,
    // so each gets one space. That literal is split before the B because B is a hex digit and
    // would otherwise join the \x84 escape.
    expect_cases({
        {"a block's comments start in one column",
         "uart\n 0 0 1 # console\n tx  4  #  tx pin\n rts 12   # flow\n",
         "uart\n    0 0 1  # console\n    tx 4   #  tx pin\n    rts 12 # flow\n"},
        {"a line without a comment ends the block", "uart\n 0 0 1 # a\n tx 10\n rts 12   # b\n",
         "uart\n    0 0 1 # a\n    tx 10\n    rts 12 # b\n"},
        {"a comment line ends the block", "uart\n 0 0 1 # a\n # note\n rts 12   # b\n",
         "uart\n    0 0 1 # a\n    # note\n    rts 12 # b\n"},
        {"a category line's comment is not aligned with the detail lines",
         "uart   # debug\n 0 0 1     # console\n", "uart # debug\n    0 0 1 # console\n"},
        {"a word the line reads is no comment", "uart\n 0  0   #console\n tx 10    # pin\n",
         "uart\n    0 0 #console\n    tx 10 # pin\n"},
        {"under general the third word may start one", "general\n bid 12   # id\n",
         "general\n    bid 12 # id\n"},
        {"ignored words that are no comment get one space",
         "uart\n tx 10   console  # pin\n", "uart\n    tx 10 console # pin\n"},
        {"columns count characters, not bytes", "general\n bid 12 # a\n vid \xC3\x84" "B # b\n",
         "general\n    bid 12 # a\n    vid \xC3\x84" "B # b\n"},
    });
}

// Lines whose layout would change the image, or whether the text
// compiles, stay as they were; the others are laid out.
TEST(FmtVerification, LinesThatWouldChangeTheImageStay)
{
    // Whether a line may change depends on the image of the whole text, not on the line alone.
    // "mode 1" may be laid out and so start to count, because the "mode 0" after it still decides
    // the value. "\tbid" must stay, because with four spaces it would be read as a key without its
    // value. Without a successful compile there is no image to compare, so the tab-indented lines
    // are left alone.
    expect_cases({
        {"a tab-indented key the compiler skips would count", "general\n\tbid 12\n" + kTable,
         "general\n\tbid 12\n" + kTable},
        {"a tab-indented unknown key changes nothing", "general\n\tfoo 12\n" + kTable,
         "general\n    foo 12\n" + kTable},
        {"a line laid out would stop the compile", "general\n\tbid\n" + kTable,
         "general\n\tbid\n" + kTable},
        {"only the lines that change the image stay",
         "general\n\tfoo 1\n\tbid 12\n  mid  3\n \tfver\n\tboard x\n" + kTable,
         "general\n    foo 1\n\tbid 12\n    mid 3\n \tfver\n    board x\n" + kTable},
        {"a change a later line undoes is laid out", "rc_hdr\n    hw_ver 2\n\tmode 1\n    mode 0\n",
         "rc_hdr\n    hw_ver 2\n    mode 1\n    mode 0\n"},
        {"not compiling: the tab-indented lines stay, the others are laid out",
         "uart\n\t0 0 1\n  tx  10\n", "uart\n\t0 0 1\n    tx 10\n"},
    });
}

// A line of more than 2047 bytes, line end included, is read in pieces:
// it stays as it is, and so does a line that laid out would grow past
// that, whether the text compiles or not.
TEST(FmtVerification, LinesReadInPiecesStay)
{
    // The two spaces between "bid" and "12" would shrink to one in a shorter line, so their
    // survival shows that the line was left alone.
    const std::string long_words = "general\n    bid  12" + std::string(2100, ' ') + "x\n" + kTable;
    // 4 spaces, "#", 2041 characters, a space and the newline make 2048 bytes, one more than a
    // single piece holds. The space at the end would otherwise be stripped.
    const std::string just_over = "general\n    #" + std::string(2041, 'x') + " \n" + kTable;
    // The line has 2 + 2044 + 1 = 2047 bytes and still fits one piece. Indented by four spaces it
    // would need 2050.
    const std::string grows_past = "general\n #" + std::string(2044, 'x') + "\n";
    // With one space before its comment, the "fver 1" line takes 13 + 2033 + 1 = 2047 bytes,
    // exactly the limit. Lining it up with the 17-character "mid" text would add 11 more.
    const std::string note(2033, 'y');
    // The explicit length of 18 is needed because construction from a plain literal would stop at
    // the NUL.
    const std::string nul("general\n  foo\0  x\n", 18);
    expect_cases({
        {"read in pieces", long_words, long_words},
        {"2048 bytes are two pieces", just_over, just_over},
        {"2047 bytes that would grow past them", grows_past + kTable, grows_past + kTable},
        {"the same in a text that does not compile", grows_past, grows_past},
        {"2044 bytes that grow to 2047", "general\n #" + std::string(2041, 'x') + "\n" + kTable,
         "general\n    #" + std::string(2041, 'x') + "\n" + kTable},
        {"a comment that aligned would grow past them keeps one space",
         "general\n mid 1234567890123 # a\n fver 1 # " + note + "\n" + kTable,
         "general\n    mid 1234567890123 # a\n    fver 1 # " + note + "\n" + kTable},
        // The compiler reads a line up to its NUL; the formatter does not
        // guess what it meant.
        {"a line with a NUL byte", nul, nul},
    });
}

TEST(FmtFirstDifference, NamesTheFirstLineThatDiffers)
{
    struct {
        const char *a, *b;
        uint32_t line;
    } cases[] = {
        {"a\nb\n", "a\nb\n", 0}, {"a\nb\n", "a\nc\n", 2}, {"a\n\n\nb\n", "a\n\nb\n", 3},
        {"a", "a\n", 1},         {"", "", 0},             {"a\r\n", "a\n", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oem_fmt_first_difference(c.a, strlen(c.a), c.b, strlen(c.b)), c.line)
            << c.a << " / " << c.b;
}

/* ------------------------------------------------------ the tool itself */

// The boards that ship, those the tests compile and the texts of
// --decompile= are in the layout.
std::vector<std::string> canonical_boards()
{
    std::vector<std::string> boards = source_configs("examples");
    for (const std::string &b : source_configs("tests/boards"))
        boards.push_back(b);
    for (const char *name : {"board", "minimal", "three-levels"})
        boards.push_back(source_path(std::string("tests/golden/") + name + ".decompiled"));
    return boards;
}

// A board as someone might type it: two-space indentation, words two
// spaces apart, white space at line ends, blank lines doubled.
std::string untidy(const std::string &board)
{
    std::string out;
    size_t pos = 0;
    while (pos < board.size()) {
        size_t nl = board.find('\n', pos);
        // Without a further newline `nl` is npos, and the oversized count makes substr() take the
        // rest of the text.
        std::string line = board.substr(pos, nl - pos);
        pos = nl == std::string::npos ? board.size() : nl + 1;
        // A last line without a newline gains one here, so a board comes back unchanged only if it
        // ends in a newline.
        std::string end = "\n";
        // The CR is set aside so that the white space added below lands before the whole line end,
        // not between CR and LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            end = "\r\n";
        }
        bool indented = line.rfind("    ", 0) == 0;
        if (indented)
            line = "  " + line.substr(4);
        if (line.empty()) {
            // One blank line becomes two, the second holding a space. The formatter has to drop
            // the second and keep the first.
            out += end + " " + end;
            continue;
        }
        // Lines with a "#" keep their inner spacing, because the formatter preserves the text of a
        // comment and could not undo the doubling. The search starts after the two-space
        // indentation and steps over both spaces of each pair; otherwise it would find the
        // inserted space again and never end.
        if (line[0] != '#' && line.find('#') == std::string::npos)
            for (size_t i = line.find(' ', indented ? 2 : 0); i != std::string::npos;
                 i = line.find(' ', i + 2))
                line.insert(i, " ");
        out += line + " \t" + end;
    }
    return out;
}

std::string crlf(const std::string &text)
{
    // Expects plain LF input; a line that already ends in CR LF would get a second CR.
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(FmtTool, ShippedBoardsAreInTheLayout)
{
    ASSERT_FALSE(canonical_boards().empty());
    for (const std::string &path : canonical_boards()) {
        SCOPED_TRACE(path);
        const std::string board = read_file(path);
        ToolRun fmt = run_oem_tool({"--fmt=b.cfg"}, {{"b.cfg", board}});
        EXPECT_EQ(fmt.status, 0);
        EXPECT_EQ(fmt.err, "");
        EXPECT_EQ(fmt.out, board);
        ToolRun check = run_oem_tool({"--fmt-check=b.cfg"}, {{"b.cfg", board}});
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out + check.err, "");
    }
}

TEST(FmtTool, UntidyBoardsComeBackAsShipped)
{
    for (const std::string &path : canonical_boards()) {
        for (bool cr : {false, true}) {
            SCOPED_TRACE(path + (cr ? " CR LF" : " LF"));
            const std::string board = cr ? crlf(read_file(path)) : read_file(path);
            const std::string messy = untidy(board);
            // Guards the round trip: if the text were not disturbed, the comparison below would
            // prove nothing.
            ASSERT_NE(messy, board);
            ToolRun fmt = run_oem_tool({"--fmt=b.cfg"}, {{"b.cfg", messy}});
            EXPECT_EQ(fmt.status, 0);
            EXPECT_EQ(fmt.err, "");
            EXPECT_EQ(fmt.out, board);
            // The untidy text must compile to the same image too, so the added white space is
            // known to be mere layout.
            EXPECT_EQ(hex(compiled_image(messy)), hex(compiled_image(board)));
        }
    }
}

// Every board of the tree, tidy or not, compiling or not: laying it out
// twice gives what once did, and it compiles as it did.
TEST(FmtTool, EveryBoardIsIdempotentAndCompilesTheSame)
{
    std::vector<std::string> boards = canonical_boards();
    for (const char *dir : {"fuzz/corpus/board_config", "fuzz/corpus/roundtrip", "bench"})
        for (const std::string &b : source_configs(dir))
            boards.push_back(b);
    boards.push_back(source_path("tests/golden/fmt_layout.cfg"));
    for (const std::string &path : boards) {
        SCOPED_TRACE(path);
        const std::string board = read_file(path);
        const std::string once = formatted(board);
        EXPECT_EQ(formatted(once), once);
        // Only the status is compared for boards that fail, not the message, since dropping blank
        // lines can shift the line number it reports.
        ToolRun before = compile_board(board), after = compile_board(once);
        EXPECT_EQ(after.status, before.status) << after.err;
        if (before.status == 0) {
            EXPECT_EQ(hex(after.file("oem.bin")), hex(before.file("oem.bin")));
        }
    }
}

TEST(FmtTool, GoldenLayout)
{
    const std::string in = read_file(source_path("tests/golden/fmt_layout.cfg"));
    const std::string expected = read_file(source_path("tests/golden/fmt_layout.formatted"));
    ToolRun fmt = run_oem_tool({"--fmt=in.cfg"}, {{"in.cfg", in}});
    EXPECT_EQ(fmt.status, 0);
    EXPECT_EQ(fmt.err, "");
    EXPECT_EQ(fmt.out, expected);
    EXPECT_EQ(hex(compiled_image(expected)), hex(compiled_image(in)));

    ToolRun check = run_oem_tool({"--fmt-check=in.cfg"}, {{"in.cfg", in}});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "");
    // Just the first differing line is reported, on stderr, and stdout stays empty.
    EXPECT_EQ(check.err, "in.cfg:3: not in the canonical layout\n");
}

// docs/formatting.md shows the golden pair as its example.
TEST(FmtTool, TheDocumentShowsTheGoldenPair)
{
    // The document must hold both files byte for byte between code fences, so a change to either
    // golden file needs the same change there.
    const std::string doc = read_file(source_path("docs/formatting.md"));
    for (const char *golden : {"tests/golden/fmt_layout.cfg", "tests/golden/fmt_layout.formatted"})
        EXPECT_NE(doc.find("```\n" + read_file(source_path(golden)) + "```\n"), std::string::npos)
            << golden;
}

TEST(FmtTool, CheckNamesTheFirstLineOutOfTheLayout)
{
    const std::vector<ErrorCase> cases = {
        {"an indented line", "general\n    bid 1\n  mid 2\n", "b.cfg:3: not in the canonical layout\n"},
        {"a second blank line", "general\n\n\n    bid 1\n", "b.cfg:3: not in the canonical layout\n"},
        {"white space at the end", "general \n", "b.cfg:1: not in the canonical layout\n"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Options act in the order given, so --output= after the failing check shows whether the
        // run stopped there.
        ToolRun run = run_oem_tool({"--fmt-check=b.cfg", "--output=after.bin"}, {{"b.cfg", c.board}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(run.has_file("after.bin")) << "the run goes on after the failed check";
    }
}

TEST(FmtTool, AMissingFileFailsTheOpen)
{
    for (const char *option : {"--fmt=", "--fmt-check="}) {
        SCOPED_TRACE(option);
        ToolRun run = run_oem_tool({std::string(option) + "missing.cfg"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "error opening missing.cfg: No such file or directory\n");
    }
}

// POSIX systems open a directory and fail the read.
TEST(FmtTool, ADirectoryFailsTheRead)
{
    for (const char *option : {"--fmt=", "--fmt-check="}) {
        SCOPED_TRACE(option);
        // "." is the directory the tool runs in, so no file has to be set up.
        ToolRun run = run_oem_tool({std::string(option) + "."});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "error reading .: Is a directory\n");
    }
}

// The layout is worked out beside the run: what was compiled before it
// is what --output= writes after it.
TEST(FmtTool, LeavesTheRunAlone)
{
    // The two boards differ only in their bid value, so an image taken from the wrong one would
    // show. Both are already in the layout, so --fmt= prints them unchanged.
    const std::string a = "general\n    bid 1\n" + kTable, b = "general\n    bid 2\n" + kTable;
    ToolRun run = run_oem_tool({"--input=a.cfg", "--fmt=b.cfg", "--fmt-check=b.cfg",
                                "--output=a.bin", "--fmt=a.cfg"},
                               {{"a.cfg", a}, {"b.cfg", b}});
    EXPECT_EQ(run.status, 0) << run.err;
    // Output follows the order of the options: b first, then a, with nothing from the passing
    // check between them.
    EXPECT_EQ(run.out, b + a);
    EXPECT_EQ(hex(run.file("a.bin")), hex(compiled_image(a)));
}

TEST(FmtTool, HelpListsTheOptions)
{
    ToolRun run = run_oem_tool({"--help"});
    // Matching from the preceding newline through both entries also fixes their order and that
    // nothing stands between them.
    EXPECT_NE(run.out.find("\n  --fmt=FILE        print a board configuration in the canonical "
                           "layout\n  --fmt-check=FILE  fail unless a board configuration is in "
                           "that layout\n"),
              std::string::npos)
        << run.out;
}

} // namespace
