// --hw-ver= chooses which hardware versions an inspection rebuilds as a
// device would: one version (decimal or hexadecimal), every distinct
// version of the chain, or none. Each choice holds for the later --parse=
// actions of the run, until the next --hw-ver=.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

// Hardware versions 0x10, 0x11 (on 0x10), 0x20, and 0x10 once more: no
// version 2, and a version that two tables carry.
const char *const kBoard = "general\n"
                           "    bid 5\n"
                           "rc_hdr\n"
                           "    hw_ver 0x10\n"
                           "    mode 0\n"
                           "uart\n"
                           "    0 0 1\n"
                           "    tx 10\n"
                           "rc_hdr\n"
                           "    hw_ver 0x11\n"
                           "    mode 1\n"
                           "    d_hw_ver 0x10\n"
                           "uart\n"
                           "    1 0 1\n"
                           "    tx 12\n"
                           "rc_hdr\n"
                           "    hw_ver 0x20\n"
                           "    mode 0\n"
                           "gpio\n"
                           "    5 1 2\n"
                           "rc_hdr\n"
                           "    hw_ver 0x10\n"
                           "    mode 0\n";

class HwVer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        image_ = compiled_image(kBoard);
        ASSERT_FALSE(image_.empty());
        ToolRun none = parse({"--hw-ver=none"});
        ASSERT_EQ(none.status, 0) << none.err;
        walk_ = none.out; // the report up to the last table's dump
    }

    ToolRun parse(std::vector<std::string> options) const
    {
        options.push_back("--parse=oem.bin");
        return run_oem_tool(options, {{"oem.bin", image_}});
    }

    // The reconstruction section of one version, as --hw-ver=V prints it
    // after the walk.
    std::string section(const std::string &value) const
    {
        ToolRun run = parse({"--hw-ver=" + value});
        EXPECT_EQ(run.status, 0) << value << ": " << run.err;
        EXPECT_EQ(run.out.compare(0, walk_.size(), walk_), 0) << value;
        return run.out.substr(walk_.size());
    }

    std::string image_;
    std::string walk_;
};

TEST_F(HwVer, WithoutTheOptionVersion2IsMissing)
{
    ToolRun run = parse({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "resource does not match but no other resource\n\n");
    EXPECT_EQ(run.out, walk_ + "parse hw version:0x00000002\n");
}

TEST_F(HwVer, OneVersionInHexOrDecimal)
{
    const std::string v11 = section("0x11");
    EXPECT_EQ(v11.rfind("parse hw version:0x00000011\n"
                        "match resource counter:2\n"
                        "get diff deep:1, array:1, \n"
                        "============= resource hw version:0x00000011 =============\n"
                        "resource info, crc:0x",
                        0),
              0u)
        << v11;
    EXPECT_NE(v11.find("resource crc check pass\n"), std::string::npos);
    EXPECT_EQ(section("17"), v11);
    EXPECT_EQ(section("0X11"), v11);
    EXPECT_EQ(section("0x00000000011"), v11); // leading zeros stay within 32 bits
}

TEST_F(HwVer, AllRebuildsEachDistinctVersionInChainOrder)
{
    ToolRun all = parse({"--hw-ver=all"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, walk_ + section("0x10") + section("0x11") + section("0x20"));
}

TEST_F(HwVer, NoneEndsAfterTheWalk)
{
    ToolRun none = parse({"--hw-ver=none"});
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.out.find("parse hw version"), std::string::npos);
    EXPECT_EQ(none.out.substr(none.out.size() - 2), "\n\n"); // the last dump's end
}

TEST_F(HwVer, AVersionTheImageLacks)
{
    ToolRun run = parse({"--hw-ver=0xffffffff"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "resource does not match but no other resource\n\n");
    EXPECT_EQ(run.out, walk_ + "parse hw version:0xffffffff\n");
    EXPECT_EQ(parse({"--hw-ver=4294967295"}).out, run.out);
}

TEST_F(HwVer, HoldsUntilTheNextChoice)
{
    ToolRun run = run_oem_tool({"--hw-ver=0x20", "--parse=oem.bin", "--parse=oem.bin",
                                "--hw-ver=none", "--parse=oem.bin"},
                               {{"oem.bin", image_}});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string v20 = walk_ + section("0x20");
    EXPECT_EQ(run.out, v20 + v20 + walk_);
}

TEST_F(HwVer, AnInspectionWithoutARebuildStillCopiesTheImage)
{
    ToolRun run = run_oem_tool({"--hw-ver=none", "--parse=oem.bin", "--output=copy.bin"},
                               {{"oem.bin", image_}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.file("copy.bin"), image_);
}

TEST(HwVerValue, MalformedValuesEndTheRun)
{
    const std::string image = compiled_image(kBoard);
    for (const char *value : {"", "0x", "0x1g", "-1", "+1", "4294967296", "0x100000000", "ALL",
                              "None", " 2", "2 ", "1.5", "0b1", "x10", "0x-1", "1a", "0xa1z"}) {
        SCOPED_TRACE(value);
        ToolRun run = run_oem_tool({std::string("--hw-ver=") + value, "--parse=oem.bin"},
                                   {{"oem.bin", image}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("hw version error, value:") + value + "\n");
        EXPECT_EQ(run.out, ""); // the --parse= after it never runs
    }
}

// On a board that has version 2, asking for it is the report of today.
TEST(HwVerValue, Version2IsTheDefault)
{
    const std::string image = compiled_image(read_file(source_path("examples/board.cfg")));
    ToolRun plain = run_oem_tool({"--parse=oem.bin"}, {{"oem.bin", image}});
    ToolRun chosen = run_oem_tool({"--hw-ver=2", "--parse=oem.bin"}, {{"oem.bin", image}});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(chosen.out, plain.out);
    EXPECT_EQ(chosen.status, 0);
}

} // namespace
