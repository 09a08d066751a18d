// Every board configuration under tests/boards/ compiles, and the image the
// compiler writes parses with every CRC-32 check passing. The boards are
// found when the test runs, so a new board is covered without a change here.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> board_configs()
{
    std::vector<std::string> configs = source_configs("tests/boards");
    return std::vector<fs::path>(configs.begin(), configs.end());
}

// The hardware versions of an image's tables in chain order.
std::vector<uint32_t> table_versions(const std::string &img)
{
    std::vector<uint32_t> versions;
    for (const image::ChainTable &t : image::read_chain(img))
        versions.push_back(t.hw_version);
    return versions;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(RoundTrip, BoardsDirectoryHasBoards)
{
    EXPECT_FALSE(board_configs().empty()) << "no *.cfg under " << source_path("tests/boards");
}

TEST(RoundTrip, EveryBoardImageParsesWithEveryCheckPassing)
{
    for (const fs::path &config : board_configs()) {
        SCOPED_TRACE(config.string());
        ToolRun compiled = run_oem_tool({"--input=board.cfg", "--output=oem.bin"},
                                        {{"board.cfg", read_file(config.string())}});
        const std::string img = compiled.has_file("oem.bin") ? compiled.file("oem.bin") : "";
        if (compiled.status != 0 || img.size() < image::kBlockLen) {
            ADD_FAILURE() << "the compiler wrote no image: " << compiled.err;
            continue;
        }
        std::vector<uint32_t> versions = table_versions(img);
        const int tables = int(versions.size());
        const bool has_v2 = std::count(versions.begin(), versions.end(), 2u) != 0;

        ToolRun run = run_oem_tool({"--parse=oem.bin"}, {{"oem.bin", img}});
        EXPECT_NE(run.out.find("total of " + std::to_string(tables) + " resource table\n"),
                  std::string::npos);
        EXPECT_EQ(count_of(run.out, "resource crc check pass\n"), tables + (has_v2 ? 1 : 0));
        if (has_v2) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "resource does not match but no other resource\n\n");
        }
    }
}

} // namespace
