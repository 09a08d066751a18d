// The inspector inside longer runs: every --parse= starts from a clean
// state whatever came before it, and an --output= after it writes back the
// image that was parsed.
#include <string>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "inspector_examples.h"
#include "run_tool.h"

namespace {

using namespace inspector;

TEST(InspectorRuns, CompileWriteAndParseInOneRun)
{
    ToolRun run = run_oem_tool({"--input=board.cfg", "--output=oem.bin", "--parse=oem.bin"},
                               {{"board.cfg", kTwoTableBoard}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kTwoTableReport);
    EXPECT_EQ(run.out, parse(run.file("oem.bin")).out) << "the same as --parse= alone";
}

TEST(InspectorRuns, TwoParsesPrintTheSameTwice)
{
    ToolRun run = run_oem_tool({"--parse=oem.bin", "--parse=oem.bin"},
                               {{"oem.bin", two_table_image().bytes()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kTwoTableReport + kTwoTableReport);
}

// The second image is the block alone, its table claiming a successor: on
// a cleared buffer the walk reads zeros there, not the first image's tables.
TEST(InspectorRuns, ParseAfterAnotherImageSeesOnlyItsOwnBytes)
{
    Image three = three_table_image();
    Image lone(Table().hw_version(2).mode(0));
    lone.first().have_next(true);
    ToolRun alone = parse(lone.bytes());
    ASSERT_EQ(alone.status, 1);

    ToolRun run = run_oem_tool({"--parse=three.bin", "--parse=oem.bin"},
                               {{"three.bin", three.bytes()}, {"oem.bin", lone.bytes()}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, three_table_report(three).replace(0, opened().size(), opened("three.bin")) +
                           alone.out);
    EXPECT_EQ(run.err, alone.err);
}

TEST(InspectorRuns, OutputAfterParseCopiesTheImage)
{
    Image lone(Table().hw_version(2).mode(0));
    const std::string images[] = {lone.bytes(), two_table_image().bytes(),
                                  three_table_image().bytes()};
    for (const std::string &img : images) {
        SCOPED_TRACE(img.size());
        ToolRun run = run_oem_tool({"--parse=in.bin", "--output=out.bin"}, {{"in.bin", img}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(hex(run.file("out.bin")), hex(img));

        // Bytes after the last table are not part of the image.
        run = run_oem_tool({"--parse=in.bin", "--output=out.bin"},
                           {{"in.bin", img + std::string(100, '\x5a')}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(hex(run.file("out.bin")), hex(img));
    }
}

// After a parse, entry 0 of the table list is the block's own table; the
// next --input= must release the walk's tables and only those.
TEST(InspectorRuns, CompileAfterParseBuildsFromScratch)
{
    ToolRun compiled =
        run_oem_tool({"--input=board.cfg", "--output=oem.bin"}, {{"board.cfg", kTwoTableBoard}});
    ASSERT_EQ(compiled.status, 0);
    ToolRun run =
        run_oem_tool({"--parse=three.bin", "--input=board.cfg", "--output=oem.bin"},
                     {{"three.bin", three_table_image().bytes()}, {"board.cfg", kTwoTableBoard}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex(run.file("oem.bin")), hex(compiled.file("oem.bin")));
}

} // namespace
