// The compiler's own error under --check: a finding at the line that
// caused it, with the source line, a caret under the word at fault and a
// hint where one helps, before the message the compiler always prints;
// without --check the message alone, as ever.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

struct MistakeCase {
    const char *what;
    std::string board;
    std::string finding; // what --check prints before the compiler's message
    std::string message; // the compiler's message, with or without --check
};

const std::string kTable10 = "rc_hdr\n    hw_ver 0x10\n    mode 0\n";

std::vector<MistakeCase> mistakes()
{
    const std::string long_comment = "#" + std::string(100000, 'x') + "\n";
    return {
        {"a signal word one letter off: the word of the category it is close to",
         kTable10 + "spi\n    0 0 1\n    mosl 4\n",
         "b.cfg:6:5: error: signal type error, category:spi, signal str:mosl [compile]\n"
         "    mosl 4\n    ^~~~\nb.cfg:6: note: did you mean 'mosi'?\n",
         "signal type error, category:spi, signal str:mosl\n\n"},
        {"a word close to nothing gets no hint", kTable10 + "spi\n    0 0 1\n    zzzz 4\n",
         "b.cfg:6:5: error: signal type error, category:spi, signal str:zzzz [compile]\n"
         "    zzzz 4\n    ^~~~\n",
         "signal type error, category:spi, signal str:zzzz\n\n"},
        {"a misspelt hw_ver on the line before the d_hw_ver that misses it",
         kTable10 + "rc_hdr\n    hw_vr 0x11\n    mode 1\n    d_hw_ver 0x10\n"
                    "rc_hdr\n    hw_ver 0x12\n    mode 1\n    d_hw_ver 0x11\n",
         "b.cfg:5:5: error: unknown key 'hw_vr' in rc_hdr: the line is ignored [unknown-key]\n"
         "    hw_vr 0x11\n    ^~~~~\nb.cfg:5: note: did you mean 'hw_ver'?\n"
         "b.cfg:5:5: error: diff hw version not match, line:11 [compile]\n"
         "    hw_vr 0x11\n    ^~~~~\nb.cfg:5: note: did you mean 'hw_ver'?\n",
         "diff hw version not match, line:11\n"},
        {"a base no table has: the versions there are",
         kTable10 + "rc_hdr\n    hw_ver 0x11\n    mode 1\n    d_hw_ver 0x10\n"
                    "rc_hdr\n    hw_ver 0x13\n    mode 1\n    d_hw_ver 0x12\n",
         "b.cfg:11:14: error: diff hw version not match, line:11 [compile]\n"
         "    d_hw_ver 0x12\n             ^~~~\n"
         "b.cfg:11: note: the tables so far have hardware versions 0x10, 0x11\n",
         "diff hw version not match, line:11\n"},
        {"a first table stored as differences", "rc_hdr\n    hw_ver 1\n    mode 1\n",
         "b.cfg:3:10: error: first resource table must be full [compile]\n"
         "    mode 1\n         ^\n"
         "b.cfg:3: note: the first table of a board must be stored whole (mode 0)\n",
         "first resource table must be full\n"},
        {"an unknown category, close to a keyword", kTable10 + "urat\n    0 0 1\n",
         "b.cfg:4:1: error: ini file category data error, lines:4 [compile]\n"
         "urat\n^~~~\nb.cfg:4: note: did you mean 'uart'?\n",
         "ini file category data error, lines:4\n"},
        {"a comment longer than a line: blamed at its own line, with the trap",
         "rc_hdr\n    hw_ver 1\n" + long_comment + "    mode 0\n",
         "", // pinned below by its first lines only: the source line is long
         "ini file category data error, lines:4\n"},
    };
}

TEST(CompileMistakes, EachMistakeAtItsLineWithItsHint)
{
    for (const MistakeCase &c : mistakes()) {
        SCOPED_TRACE(c.what);
        ToolRun checked = run_oem_tool({"--check", "--input=b.cfg", "--output=o.bin"},
                                       {{"b.cfg", c.board}});
        EXPECT_EQ(checked.status, 1);
        EXPECT_FALSE(checked.has_file("o.bin"));
        if (!c.finding.empty()) {
            EXPECT_EQ(checked.err, c.finding + c.message);
        }
        ToolRun plain = run_oem_tool({"--input=b.cfg", "--output=o.bin"}, {{"b.cfg", c.board}});
        EXPECT_EQ(plain.status, 1);
        EXPECT_EQ(plain.err, c.message);
    }
}

// The piece of a long line that the compiler reads as a line of its own is
// named at the line of the file and the column where the piece starts.
TEST(CompileMistakes, TheLongLineTrapNamesItsLineAndColumn)
{
    const std::string board = "rc_hdr\n    hw_ver 1\n#" + std::string(100000, 'x') + "\n    mode 0\n";
    ToolRun run = run_oem_tool({"--check", "--input=b.cfg"}, {{"b.cfg", board}});
    EXPECT_EQ(run.status, 1);
    const std::string compile = "b.cfg:3:2048: error: ini file category data error, lines:4 [compile]\n";
    const std::string note = "b.cfg:3: note: a line longer than 2047 characters is read in pieces; "
                             "the piece at column 2048 starts a line of its own\n";
    EXPECT_NE(run.err.find(compile), std::string::npos) << run.err.substr(0, 300);
    EXPECT_NE(run.err.find(note), std::string::npos);
    EXPECT_EQ(run.err.substr(run.err.size() - 38), "ini file category data error, lines:4\n");
    EXPECT_NE(run.err.find("[long-line]"), std::string::npos);
}

// A bare 0x reads as version 0, which --check names as a value cut.
TEST(CompileMistakes, ABareHexPrefixIsAValueCut)
{
    ToolRun run = run_oem_tool({"--check", "--input=b.cfg"},
                               {{"b.cfg", "rc_hdr\n    hw_ver 0x\n    mode 0\n"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("b.cfg:2:12: error: '0x' is stored as 0x00000000: the field takes a "
                           "decimal or 0x-hexadecimal number of 32 bits [value-cut]\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run_oem_tool({"--input=b.cfg"}, {{"b.cfg", "rc_hdr\n    hw_ver 0x\n    mode 0\n"}})
                  .status,
              0);
}

} // namespace
