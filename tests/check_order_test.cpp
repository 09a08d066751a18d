// The check options hold for the whole run, wherever they stand among the
// arguments: a board that fails them writes no image, even when --check
// comes after its --input=.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

// A value cut to its field: an error of the checks, none of the compiler.
const std::string kCutBoard = "general\n    bid 3000\nrc_hdr\n    hw_ver 1\n    mode 0\n";

struct OrderCase {
    std::vector<std::string> args;
    int status;
    bool image_replaced;
};

TEST(CheckOrder, ChecksHoldWhereverTheyStand)
{
    const OrderCase cases[] = {
        {{"--check", "--input=bad.cfg", "--output=keep.bin"}, 1, false},
        {{"--input=bad.cfg", "--check", "--output=keep.bin"}, 1, false},
        {{"--input=bad.cfg", "--output=keep.bin", "--check=value-cut"}, 1, false},
        // Left to right: turned off after it was turned on.
        {{"--input=bad.cfg", "--output=keep.bin", "--check", "--no-check=value-cut"}, 0, true},
        {{"--input=bad.cfg", "--output=keep.bin"}, 0, true},
    };
    for (const OrderCase &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        ToolRun run = run_oem_tool(c.args, {{"bad.cfg", kCutBoard}, {"keep.bin", "good"}});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.file("keep.bin") != "good", c.image_replaced);
    }
}

} // namespace
