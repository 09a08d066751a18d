// Failure injection: files that cannot be read or written, and board
// configurations that are huge, binary or made of very long lines. Every
// run must end with its message and status, never with a signal. The tests
// run as root in CI, so they use directories, missing paths and the special
// files /dev/full and /dev/null instead of permission bits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// One full table: UART0 on core 0, its TX on GPIO 10.
const std::string kTable = "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    0 0 1\n    tx 10\n";

// The image of kTable alone, compiled once.
const std::string &table_image()
{
    static const std::string image = [] {
        ToolRun run = run_oem_tool({"--input=b.cfg", "--output=o.bin"}, {{"b.cfg", kTable}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.file("o.bin").size(), 1031u);
        return run.file("o.bin");
    }();
    return image;
}

// Compiles `board` and writes its image; returns the run.
ToolRun compile(const std::string &board)
{
    return run_oem_tool({"--input=b.cfg", "--output=o.bin"}, {{"b.cfg", board}});
}

void expect_fatal(const ToolRun &run, const std::string &message)
{
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, message + "\n");
    // Arguments after the failing one never run: no image is written.
    EXPECT_FALSE(run.has_file("o.bin"));
}

void expect_compiles_to_table_image(const ToolRun &run)
{
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(run.has_file("o.bin"));
    EXPECT_EQ(hex(run.file("o.bin")), hex(table_image()));
}

// A directory named "dir" in the run's directory (the helper makes the
// parent directories of the files it is given).
const FileMap kDirectory = {{"dir/placeholder", "x"}};

struct PathCase {
    const char *name;
    std::vector<std::string> args;
    FileMap files;
    std::string out;
    std::string err;
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnusablePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(UnusablePath, EndsWithItsMessage)
{
    const PathCase &c = GetParam();
    ToolRun run = run_oem_tool(c.args, c.files);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
    // A failed action never leaves an image behind, not even an empty one.
    EXPECT_FALSE(run.has_file("o.bin"));
}

const std::string kCrcOfZeroBlock = "oem bin file crc check error, cal:0xf6, file:0x0\n";

INSTANTIATE_TEST_SUITE_P(
    Failure, UnusablePath,
    ::testing::Values(
        // fopen() accepts a directory; the read then fails and must not pass
        // for the end of the file, or a truncated image would be written.
        PathCase{"InputDirectory", {"--input=dir", "--output=o.bin"}, kDirectory, "",
                 "error reading dir: Is a directory\n"},
        PathCase{"InputMissing", {"--input=missing.cfg", "--output=o.bin"}, {}, "",
                 "error opening missing.cfg: No such file or directory\n"},
        PathCase{"InputEmptyName", {"--input=", "--output=o.bin"}, {}, "",
                 "error opening : No such file or directory\n"},
        // /dev/full takes the open and fails the flush at close.
        PathCase{"OutputDeviceFull", {"--output=/dev/full"}, {}, "",
                 "error write oem.bin: No space left on device\n"},
        PathCase{"OutputDirectory", {"--output=dir"}, kDirectory, "",
                 "error write oem.bin: Is a directory\n"},
        PathCase{"OutputMissingDirectory", {"--output=nodir/o.bin"}, {}, "",
                 "error write oem.bin: No such file or directory\n"},
        PathCase{"ParseDirectory", {"--parse=dir", "--output=o.bin"}, kDirectory,
                 "open oem bin file(dir) succeed\n", "error reading dir: Is a directory\n"},
        // Nothing to read leaves the block all zero, whose check byte is 0xF6.
        PathCase{"ParseDevNull", {"--parse=/dev/null", "--output=o.bin"}, {},
                 "open oem bin file(/dev/null) succeed\n", kCrcOfZeroBlock},
        PathCase{"ParseEmptyFile", {"--parse=empty.bin", "--output=o.bin"}, {{"empty.bin", ""}},
                 "open oem bin file(empty.bin) succeed\n", kCrcOfZeroBlock}),
    [](const ::testing::TestParamInfo<PathCase> &param) { return param.param.name; });

TEST(Failure, OutputErrorAfterACompileKeepsStatusOne)
{
    // The full disk shows on a real image of a compiled board as well.
    ToolRun run = run_oem_tool({"--input=b.cfg", "--output=/dev/full"}, {{"b.cfg", kTable}});
    expect_fatal(run, "error write oem.bin: No space left on device");
    EXPECT_EQ(run.out, "");
}

// A file outside the run's directory, so that a 100 MB input is neither
// copied in nor read back by the helper.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "oem_failure.XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// Writes about `total` bytes of comment lines (of two kinds, at column 0
// and indented), then `tail`, in large blocks.
bool write_comments_then(const fs::path &path, size_t total, const std::string &tail)
{
    std::string chunk;
    while (chunk.size() < (1u << 20)) {
        chunk += "# a comment line of the kind a generator might repeat many times\n";
        chunk += "    # an indented one, with a tab\tinside\n";
    }
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    bool ok = true;
    for (size_t written = 0; ok && written < total; written += chunk.size())
        ok = std::fwrite(chunk.data(), chunk.size(), 1, fp) == 1;
    ok = ok && std::fwrite(tail.data(), tail.size(), 1, fp) == 1;
    return std::fclose(fp) == 0 && ok;
}

// Runs oem_tool under timeout(1), when the system has it, so that a reader
// that is far too slow fails the test instead of stalling the suite.
ToolRun run_with_deadline(int seconds, const std::vector<std::string> &args)
{
    const std::string timeout = "/usr/bin/timeout";
    if (!fs::exists(timeout))
        return run_oem_tool(args);
    std::vector<std::string> wrapped = {"-s", "KILL", std::to_string(seconds), OEM_TOOL_PATH};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return run_program(timeout, wrapped);
}

TEST(Failure, HundredMegabytesOfCommentsReadInLinearTime)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    fs::path board = dir.path() / "huge.cfg";
    ASSERT_TRUE(write_comments_then(board, 100u << 20, kTable));
    ASSERT_GE(fs::file_size(board), 100u << 20);

    auto start = std::chrono::steady_clock::now();
    ToolRun run = run_with_deadline(120, {"--input=" + board.string(), "--output=o.bin"});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    expect_compiles_to_table_image(run);
    // A linear reader takes well under a second here, a few under the
    // sanitizers; anything quadratic in the line count would never finish.
    EXPECT_LT(seconds, 60.0);
}

TEST(Failure, HugeCommentsStillCountLines)
{
    // The line counter keeps up over a million lines: the bad category line
    // after 10 MB of comments is reported with its own line number.
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    fs::path board = dir.path() / "huge.cfg";
    ASSERT_TRUE(write_comments_then(board, 10u << 20, "Uart\n"));
    size_t lines = 0;
    for (char c : read_file(board.string()))
        lines += c == '\n';
    ToolRun run = run_oem_tool({"--input=" + board.string()});
    expect_fatal(run, "ini file category data error, lines:" + std::to_string(lines));
}

TEST(Failure, NulBytesEndTheTextOfTheirLine)
{
    using namespace std::string_literals;
    // Text after a NUL on its line is never seen: the pin line keeps GPIO
    // 10, a line that starts with NUL reads as blank, and a NUL inside a
    // comment or after a category word changes nothing.
    const std::string board = "#\0 comment\n"s
                              "rc_hdr\0 trailing\n"s
                              "\0uart\n"s
                              "    hw_ver 2\n"
                              "    mode 0\0 1\n"s
                              "uart\n"
                              "    0 0 1\n"
                              "    tx 10\0 11\n"s
                              "\0\0\0\n"s;
    expect_compiles_to_table_image(compile(board));
}

TEST(Failure, NulBytesInsideAWordAreRejectedWithTheLineNumber)
{
    using namespace std::string_literals;
    expect_fatal(compile(kTable + "ua\0rt\n"s), "ini file category data error, lines:7");
    // The pin line ends after "t": its GPIO number is gone.
    expect_fatal(compile(kTable + "    t\0x 11\n"s), "missing value, line:7");
}

TEST(Failure, FileOfOnlyNulBytesHasNoTable)
{
    // 64 KB of NUL bytes and no line end: every piece reads as blank.
    expect_fatal(compile(std::string(64 * 1024, '\0')), "no resource table defined");
}

TEST(Failure, TenThousandCharacterLines)
{
    // Lines are read in pieces of at most 2047 characters, each a line of
    // its own: trailing spaces and blank lines of any length are harmless.
    const std::string spaces(10000, ' ');
    std::string padded = "rc_hdr" + spaces + "\n    hw_ver 2" + spaces + "\n" + spaces +
                         "\n    mode 0\nuart\n    0 0 1" + spaces + "\n    tx 10" + spaces + "\n";
    expect_compiles_to_table_image(compile(padded));

    // The second piece of a long comment starts in column 0 and is taken
    // for a category line.
    std::string long_comment = "#" + std::string(9999, 'x') + "\n" + kTable;
    expect_fatal(compile(long_comment), "ini file category data error, lines:2");

    // A 10,000-character signal word: its first piece lacks the GPIO number.
    std::string long_word = kTable + "    " + std::string(9996, 'a') + " 12\n";
    expect_fatal(compile(long_word), "missing value, line:7");
}

} // namespace
