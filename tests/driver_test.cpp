// The command line: argument order, the usage text, and the image writer as
// the first action of a run.
#include <string>
#include <vector>

#include <csignal>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

// Compared with the whole of standard error, so the three line feeds at the end count too. The
// table of messages in tests/escape_test.cpp spells out the same text and has to change with it.
const std::string kUsage = "usage: oem_tool --input=INPUT --output=OUTPUT --parse=BINFILE\n"
                           "Generate or parse oem bin based board's configure.\n"
                           "Options:\n"
                           "  --input=INPUT  board configure.\n"
                           "  --output=OUTPUT oem bin file.\n"
                           "  --parse=BINFILE oem bin file.\n\n\n";

// What --output= writes when no board was compiled before it: 0xf6 and 1030 zero bytes, 1031 in
// all. The count constructor is needed for the zeros, since a string literal would end at the
// first of them.
const std::string kClearedImage = std::string(1, '\xf6') + std::string(1030, '\0');

// The version has to stay 2: a run that parses this board's image without --hw-ver= is expected to
// exit with 0, while an image holding just version 1 ends in an error.
const std::string kOneTableBoard = "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    0 0 1\n    tx 10\n";

TEST(Driver, NoArgumentsDoNothing)
{
    ToolRun run = run_oem_tool({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.files.empty());
}

TEST(Driver, UnrecognisedArgumentsPrintUsage)
{
    // --help, -h and --version have their own answers (tests/help_test.cpp).
    const char *args[] = {"--Help", "-help", "--version=1", "--INPUT=board.cfg", "--Output=x.bin",
                          "--input", "--output", "--parse", "input=board.cfg", "-", "",
                          "--forcex", "--force=", "--forc"};
    // Near misses of real options: wrong case, a missing "=" or dashes, a letter too many or too
    // few. Each gets a run of its own, because the first bad argument ends a run and would hide
    // the rest.
    for (const char *arg : args) {
        ToolRun run = run_oem_tool({arg});
        EXPECT_EQ(run.status, 1) << arg;
        EXPECT_EQ(run.signal, 0) << arg;
        EXPECT_EQ(run.err, kUsage) << arg;
        EXPECT_EQ(run.out, "") << arg;
    }
}

TEST(Driver, UnknownArgumentStopsTheRunThere)
{
    ToolRun run = run_oem_tool({"--output=first.bin", "--bogus", "--output=second.bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kUsage);
    EXPECT_EQ(run.file("first.bin"), kClearedImage);
    EXPECT_FALSE(run.has_file("second.bin"));
}

TEST(Driver, CompileThenUnknownArgumentWritesNothing)
{
    // Compiling a board leaves its result in memory; a file appears when --output= is reached,
    // which --nope prevents here.
    ToolRun run = run_oem_tool({"--input=board.cfg", "--nope", "--output=oem.bin"},
                               {{"board.cfg", kOneTableBoard}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kUsage);
    EXPECT_FALSE(run.has_file("oem.bin"));
}

// The report waits in the output buffer until the process ends. When its
// reader has gone by then, the report is lost but the run still succeeded.
TEST(Driver, ReaderOfStandardOutputGoneBeforeTheFinalFlush)
{
    // The order matters: --parse= reads the oem.bin that --output= has just written in the same
    // run.
    const std::vector<std::string> args = {"--input=board.cfg", "--output=oem.bin",
                                           "--parse=oem.bin"};
    const FileMap files = {{"board.cfg", kOneTableBoard}};
    // A normal run first, as the reference. Its report must be short enough to stay buffered until
    // exit and must not be empty, or the second run would have nothing to lose at the final flush.
    ToolRun read = run_oem_tool(args, files);
    ASSERT_EQ(read.status, 0);
    ASSERT_LT(read.out.size(), 4096u) << "the report must fit the output buffer";
    ASSERT_GT(read.out.size(), 0u);

    ToolRun run = run_oem_tool_unread_stdout(args, files);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.file("oem.bin"), read.file("oem.bin"));
}

TEST(Writer, OutputAloneWritesTheClearedBlock)
{
    ToolRun run = run_oem_tool({"--output=oem.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(hex(run.file("oem.bin").substr(0, 4)), "f6 00 00 00");
    EXPECT_EQ(run.file("oem.bin"), kClearedImage);
}

// Writing must not change the block in memory, or the second file would differ from the first.
TEST(Writer, TwoOutputsAreIdentical)
{
    ToolRun run = run_oem_tool({"--input=board.cfg", "--output=a.bin", "--output=b.bin"},
                               {{"board.cfg", kOneTableBoard}});
    EXPECT_EQ(run.status, 0) << run.err;
    // Checked before the comparison, so that two files that are equal but too short cannot pass.
    ASSERT_EQ(run.file("a.bin").size(), 1031u);
    EXPECT_EQ(run.file("a.bin"), run.file("b.bin"));
}

TEST(Writer, FileNameMayContainEquals)
{
    ToolRun run = run_oem_tool({"--input=a=b.cfg", "--output=x=y.bin"},
                               {{"a=b.cfg", kOneTableBoard}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.file("x=y.bin").size(), 1031u);
}

TEST(Writer, OpenFailuresNameOemBin)
{
    // The message says oem.bin whatever path was given; the system's reason after it is what
    // varies. An empty path and a missing parent directory both give "No such file or directory".
    const struct {
        const char *arg;
        const char *message;
    } cases[] = {
        {"--output=", "error write oem.bin: No such file or directory\n"},
        {"--output=.", "error write oem.bin: Is a directory\n"},
        {"--output=missing/dir/x.bin", "error write oem.bin: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        ToolRun run = run_oem_tool({c.arg});
        EXPECT_EQ(run.status, 1) << c.arg;
        EXPECT_EQ(run.err, c.message) << c.arg;
        EXPECT_TRUE(run.files.empty()) << c.arg;
    }
}

TEST(Writer, FullDiskIsAnError)
{
    // On Linux /dev/full can be opened, but writes to it fail for lack of space. The error
    // therefore comes up after a successful open, when the bytes are written out.
    ToolRun run = run_oem_tool({"--output=/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error write oem.bin: No space left on device\n");
}

} // namespace

namespace {

// A report too long for the output buffer is written while the run goes
// on; a reader that has gone by then ends the process by the broken-pipe
// signal, as printing line by line always did.
TEST(Driver, ReaderOfStandardOutputGoneDuringALongReport)
{
    const FileMap files = {{"board.cfg", read_file(source_path("examples/board.cfg"))}};
    // The last --output= is a marker: after.bin would exist if the run had lived past the report.
    const std::vector<std::string> args = {"--input=board.cfg", "--output=oem.bin",
                                           "--parse=oem.bin", "--output=after.bin"};
    ToolRun read = run_oem_tool(args, files);
    ASSERT_EQ(read.status, 0);
    // With the limit of 4096 in the short-report test this leaves room for a buffer of 4096 to
    // 8192 bytes; with a size outside that range, one of the two tests may no longer show what it
    // means to.
    ASSERT_GT(read.out.size(), 8192u) << "the report must not fit the output buffer";
    ToolRun run = run_oem_tool_unread_stdout(args, files);
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_FALSE(run.has_file("after.bin"));
}

} // namespace
