// What a write that fails leaves behind: a report on standard output that
// cannot be written ends the run with its message and status 1, and an
// image that cannot be written never takes the place of the good one.
// The cases run the program under /bin/sh, for a redirection, a file size
// limit or a file mode.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

const std::string kBoard = "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    0 0 1\n    tx 10\n";

// `script` run by /bin/sh in a directory with b.cfg; $T is the program.
ToolRun shell(const std::string &script, const FileMap &files = {})
{
    FileMap all = files;
    all["b.cfg"] = kBoard;
    return run_program("/bin/sh", {"-c", "T='" OEM_TOOL_PATH "'; " + script}, all);
}

struct StdoutCase {
    const char *what;
    std::string script;
    std::string err;
};

TEST(OutputSafety, AReportThatCannotBeWrittenEndsTheRun)
{
    // A long report: the --parse= of a compiled board, many times over.
    std::string parses;
    for (int i = 0; i < 20; i++)
        parses += " --parse=o.bin";
    const StdoutCase cases[] = {
        {"a full device, a short report", "\"$T\" --help >/dev/full",
         "error writing standard output: No space left on device\n"},
        {"a full device, a report over the buffer",
         "\"$T\" --input=b.cfg --output=o.bin && \"$T\"" + parses + " >/dev/full",
         "error writing standard output: No space left on device\n"},
        {"a file size limit", "\"$T\" --input=b.cfg --output=o.bin && ulimit -f 1 && \"$T\"" +
                                  parses + " >report.txt",
         "error writing standard output: File too large\n"},
    };
    for (const StdoutCase &c : cases) {
        ToolRun run = shell(c.script);
        EXPECT_EQ(run.signal, 0) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
}

TEST(OutputSafety, AFailedImageWriteLeavesTheOldImageWhole)
{
    // The image is 1031 bytes; a limit of one block cuts it short.
    ToolRun run = shell("ulimit -f 1 && \"$T\" --input=b.cfg --output=o.bin; echo $? >status; ls",
                        {{"o.bin", "the old image"}});
    EXPECT_EQ(run.file("status"), "1\n");
    EXPECT_EQ(run.err, "error write oem.bin: File too large\n");
    EXPECT_EQ(run.file("o.bin"), "the old image");
    // Nothing is left beside it.
    EXPECT_EQ(run.out, "b.cfg\no.bin\nstatus\n");
}

TEST(OutputSafety, AReplacedImageKeepsItsModeAndALinkStaysALink)
{
    ToolRun run = shell("chmod 640 o.bin && ln -s target.bin link.bin && "
                        "\"$T\" --input=b.cfg --output=o.bin --output=link.bin && "
                        "stat -c '%a %F' o.bin link.bin target.bin",
                        {{"o.bin", "old"}, {"target.bin", "old"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "640 regular file\n777 symbolic link\n644 regular file\n");
    EXPECT_EQ(run.file("o.bin").size(), 1031u);
    EXPECT_EQ(run.file("target.bin"), run.file("o.bin"));
}

} // namespace
