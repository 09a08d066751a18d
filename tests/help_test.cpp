// --help and -h list every option on standard output and end the run with
// status 0 where they stand; --version prints the version. Other unknown
// arguments keep the usage text on standard error (tests/driver_test.cpp).
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

TEST(Help, ListsEveryOptionAndEndsTheRun)
{
    for (const char *flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        ToolRun run = run_oem_tool({flag});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("usage: oem_tool [OPTION]...\n", 0), 0u) << run.out;
        for (const char *option : {"--input=", "--output=", "--parse=", "--decompile=", "--json=",
                                   "--pinmap=", "--hw-ver=", "--force", "--check", "--no-check=",
                                   "--help", "--version"})
            EXPECT_NE(run.out.find(std::string("\n  ") + option), std::string::npos) << option;
        EXPECT_NE(run.out.find("\nExamples:\n"), std::string::npos);
    }
}

// The actions before it are done, the ones after it are not.
TEST(Help, EarlierActionsStayDone)
{
    ToolRun run = run_oem_tool({"--output=before.bin", "--help", "--output=after.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.has_file("before.bin"));
    EXPECT_FALSE(run.has_file("after.bin"));
}

TEST(Help, Version)
{
    ToolRun run = run_oem_tool({"--version", "--output=after.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::regex_match(run.out, std::regex("oem_tool [0-9]+\\.[0-9]+\\.[0-9]+( \\([^()\n]+\\))?\n")))
        << run.out;
    EXPECT_FALSE(run.has_file("after.bin"));
}

} // namespace
