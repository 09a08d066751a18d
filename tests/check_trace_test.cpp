// What the checks' trace takes from the compiler's reader: the words of
// each line as the compiler split them, and the count of the lines it
// skipped (comments, blank lines, pieces of a long line), so that the
// findings of the lines after them, and of those lines themselves (a NUL
// byte, a long line), keep their line and column.
#include <string>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

const std::string kTable = "rc_hdr\n    hw_ver 1\n    mode 0\n";
const std::string kNul(1, '\0');

std::string summary(int errors)
{
    return "b.cfg: the checks found " + std::to_string(errors) + " error(s) and 0 warning(s)\n";
}

void expect_findings(const char *what, const std::string &board, const std::string &err)
{
    SCOPED_TRACE(what);
    ToolRun run = run_oem_tool({"--check", "--input=b.cfg", "--output=oem.bin"},
                               {{"b.cfg", board}});
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.status, err.empty() ? 0 : 1);
}

TEST(CheckTrace, LinesBetweenTracedLinesKeepTheirPlaces)
{
    const std::string ignored_x = "b.cfg:4:11: error: 'x' and what follows it is ignored "
                                  "[ignored-line]\n    mid 2 x\n          ^\n";
    const struct {
        const char *what;
        std::string board;
        std::string err;
    } cases[] = {
        {"comment and blank lines between", "general\n#c\n#c\n#c\n\n    bid 1 x\n" + kTable,
         "b.cfg:6:11: error: 'x' and what follows it is ignored [ignored-line]\n"
         "    bid 1 x\n          ^\n" + summary(1)},
        {"a NUL byte in a comment between",
         "general\n    bid 1\n#a" + kNul + "b\n    mid 2 x\n" + kTable,
         "b.cfg:3:3: error: a NUL byte ends the line for the compiler: 'b' is ignored "
         "[nul-byte]\n#a\\x00b\n  ^~~~~\n" + ignored_x + summary(2)},
        {"a NUL byte in a line after blank lines",
         "general\n\n\n    bid 1" + kNul + " 2\n    mid 3 y\n" + kTable,
         "b.cfg:4:10: error: a NUL byte ends the line for the compiler: ' 2' is ignored "
         "[nul-byte]\n    bid 1\\x00 2\n         ^~~~~~\n"
         "b.cfg:5:11: error: 'y' and what follows it is ignored [ignored-line]\n"
         "    mid 3 y\n          ^\n" + summary(2)},
        {"a NUL byte in a comment after the last line",
         kTable + "general\n    bid 1\n#" + kNul + "\n",
         "b.cfg:6:2: error: a NUL byte ends the line for the compiler [nul-byte]\n#\\x00\n ^~~~\n" +
             summary(1)},
        // Both pieces are comments: the compiler skips them, the trace must not.
        {"a long comment between",
         "general\n    bid 1\n#" + std::string(2046, 'x') + "#y\n    mid 2 x\n" + kTable,
         "b.cfg:3:2048: error: the line has 2050 bytes with its line feed: the compiler reads at "
         "most 2047 at a time and makes 2 lines of it [long-line]\n#" +
             std::string(2046, 'x') + "#y\n" + std::string(2047, ' ') + "^~\n" + ignored_x +
             summary(2)},
        {"a long line both of whose pieces are read",
         "general\n    mid 2" + std::string(2050, ' ') + "x\n    fver 3 y\n" + kTable,
         "b.cfg:2:2060: error: unknown key 'x' in general: the line is ignored [unknown-key]\n"
         "    mid 2" + std::string(2050, ' ') + "x\n" + std::string(2059, ' ') + "^\n"
         "b.cfg:2:2048: error: the line has 2061 bytes with its line feed: the compiler reads "
         "at most 2047 at a time and makes 2 lines of it [long-line]\n"
         "    mid 2" + std::string(2050, ' ') + "x\n" + std::string(2047, ' ') +
             "^~~~~~~~~~~~~\n"
             "b.cfg:3:12: error: 'y' and what follows it is ignored [ignored-line]\n"
             "    fver 3 y\n           ^\n" + summary(3)},
    };
    for (const auto &c : cases)
        expect_findings(c.what, c.board, c.err);
}

// The checks count a line's words in 8 bits, as they always have: after
// 256 words the count starts again, and its first places then hold the
// later words.
TEST(CheckTrace, LinesOf256WordsOrMoreCountThemInEightBits)
{
    std::string words;
    for (int i = 0; i < 255; i++)
        words += " w";
    const std::string uart = "    0 0 1\n";
    expect_findings("2 words: the second is ignored", kTable + "uart w\n" + uart,
                    "b.cfg:4:6: error: 'w' and what follows it is ignored [ignored-line]\n"
                    "uart w\n     ^\n" + summary(1));
    expect_findings("257 words count as 1", kTable + "uart" + words + " x\n" + uart, "");
    // The second place holds word 257, a comment.
    expect_findings("258 words count as 2", kTable + "uart" + words + " w #c\n" + uart, "");
}

} // namespace
