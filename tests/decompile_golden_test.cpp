// The decompiled text is documented line by line, so it is compared whole:
// the bundled examples against golden files under tests/golden/, small
// boards against their text written out here.
//
// After a change to the text that is meant, rewrite the golden files with
//   OEM_TOOL_UPDATE_GOLDEN=1 ctest --test-dir build -R DecompileGolden
// and review the difference before committing it.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

bool updating_golden()
{
    const char *update = std::getenv("OEM_TOOL_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

// Compares `text` with a golden file of the source tree, or rewrites it
// when asked to.
void expect_golden(const std::string &relative, const std::string &text)
{
    const std::string path = source_path(relative);
    if (updating_golden()) {
        std::ofstream(path, std::ios::binary) << text;
        std::printf("rewrote %s\n", path.c_str());
        return;
    }
    EXPECT_EQ(text, read_file(path)) << "golden file " << relative
                                     << "; OEM_TOOL_UPDATE_GOLDEN=1 rewrites it";
}

// Each example's image decompiles into its golden text, and that text
// compiles back into the image with even the warnings checked.
TEST(DecompileGolden, BundledExamples)
{
    for (const char *example : {"board", "minimal", "three-levels"}) {
        SCOPED_TRACE(example);
        const std::string img =
            compiled_image(read_file(source_path(std::string("examples/") + example + ".cfg")));
        ASSERT_FALSE(img.empty());
        const std::string bin = std::string(example) + ".bin";
        ToolRun text = run_oem_tool({"--decompile=" + bin}, {{bin, img}});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.err, "");
        expect_golden(std::string("tests/golden/") + example + ".decompiled", text.out);

        ToolRun again = run_oem_tool({"--check=strict", "--input=b.cfg", "--output=oem.bin"},
                                     {{"b.cfg", text.out}});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(hex(again.file("oem.bin")), hex(img));
    }
}

const char *const kHeader =
    "# Board configuration of oem.bin, written by oem_tool --decompile=.\n"
    "# oem_tool --input=THIS_FILE --output=IMAGE compiles it into the same image.\n";

// General fields that are 0 are the cleared block's: no line writes them.
TEST(DecompileGolden, ZeroGeneralFieldsGetNoLines)
{
    struct Case {
        const char *what;
        const char *board;
        const char *general; // the text's lines from `general` to the table
    } cases[] = {
        {"no general section", "rc_hdr\n    hw_ver 1\n    mode 0\n", "general\n"},
        {"every number 0", "general\n    bid 0\n    mid 0\n    fver 0\nrc_hdr\n    hw_ver 1\n    mode 0\n",
         "general\n"},
        {"only bid 0", "general\n    bid 0\n    mid 7\n    vid Qz\n    fver 2\nrc_hdr\n    hw_ver 1\n    mode 0\n",
         "general\n    mid 7\n    vid Qz\n    fver 2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = run_oem_tool({"--decompile=oem.bin"}, {{"oem.bin", compiled_image(c.board)}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(kHeader) + c.general +
                               "\n# table 0: hardware version 0x00000001, in the block\n"
                               "rc_hdr\n    hw_ver 0x00000001\n    mode 0\n");
    }
}

} // namespace
