// Every board configuration under examples/ must compile, and the image it
// gives must read back with every table's CRC-32 passing. The examples are
// found when the test runs, so a new example is covered without a change
// here.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> example_configs()
{
    std::vector<std::string> configs = source_configs("examples");
    return std::vector<fs::path>(configs.begin(), configs.end());
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool starts_with_text(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Category lines stand in column 0; each rc_hdr line opens one table.
int rc_hdr_lines(const std::string &config)
{
    int count = 0;
    for (const std::string &line : lines_of(config))
        if (line == "rc_hdr" || line == "rc_hdr\r" || starts_with_text(line, "rc_hdr "))
            count++;
    return count;
}

int count_lines_starting(const std::string &report, const std::string &prefix)
{
    int count = 0;
    for (const std::string &line : lines_of(report))
        if (starts_with_text(line, prefix))
            count++;
    return count;
}

TEST(Examples, ThereAreExamples)
{
    EXPECT_FALSE(example_configs().empty()) << "no *.cfg under " << source_path("examples");
}

TEST(Examples, EachSaysWhatItShowsInItsFirstLine)
{
    for (const fs::path &config : example_configs()) {
        std::vector<std::string> lines = lines_of(read_file(config.string()));
        ASSERT_FALSE(lines.empty()) << config;
        EXPECT_TRUE(starts_with_text(lines[0], "#")) << config << " starts without a comment";
    }
}

TEST(Examples, EachCompilesAndParsesWithEveryCrcPassing)
{
    for (const fs::path &config : example_configs()) {
        SCOPED_TRACE(config.string());
        const std::string name = config.filename().string();
        const std::string image = name + ".bin";
        const std::string text = read_file(config.string());
        ToolRun run = run_oem_tool({"--input=" + name, "--output=" + image, "--parse=" + image},
                                   {{name, text}});

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_GE(run.file(image).size(), 1031u);

        // The walk lists every table once, then the reconstruction dumps
        // the table of hardware version 2 once more; every dump checks.
        int tables = rc_hdr_lines(text);
        EXPECT_NE(run.out.find("total of " + std::to_string(tables) + " resource table\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("============= resource hw version:0x00000002 =============\n"
                               "resource info, "),
                  std::string::npos);
        EXPECT_EQ(count_lines_starting(run.out, "resource info, "), tables + 1);
        EXPECT_EQ(count_lines_starting(run.out, "resource crc check pass"), tables + 1);
    }
}

} // namespace
