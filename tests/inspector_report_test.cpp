// The inspector's report through the command line: the block lines, the
// chain walk, the table dumps and the rebuilt table of hardware version 2,
// compared line for line with what a user sees.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "inspector_examples.h"
#include "run_tool.h"

namespace {

using namespace inspector;
using image::diff_records;
using image::Stored;

// Returns the text from the first occurrence of the marker to the end, marker included. A missing
// marker gives an empty string, so the caller's comparison fails and shows the expected tail,
// whereas substr with npos would throw out_of_range and hide it.
std::string tail_after(const std::string &text, const std::string &marker)
{
    size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at);
}

// ---------------------------------------------------- reference images

TEST(InspectorExample, BuilderAndCompilerGiveTheSameTwoTableImage)
{
    // The size is asserted before the slices below, because substr throws when its start lies past
    // the end. 1062 is the 1031-byte block plus 16 bytes of header and 15 of records.
    std::string img = two_table_image().bytes();
    ASSERT_EQ(img.size(), 1062u);
    EXPECT_EQ(static_cast<uint8_t>(img[0]), 0x89);
    // The header fields are little-endian: CRC-32, version, base version (all ones for none),
    // 0x0272 = 626 for the length, then the flag word. 0xfffc here and 0xfff9 in the second table
    // differ in bit 0, the mode (0 against 1), and bit 2, which is set when another table follows.
    EXPECT_EQ(hex(img.substr(image::kBlockTable, 16)),
              "58 b3 f7 ec 01 00 00 00 ff ff ff ff 72 02 fc ff");
    // The header is followed by two records, each an offset, a length and its data. Offsets count
    // from the start of the table, header included: 17 with 5 bytes runs from pin 0's core to its
    // purpose, taking the unchanged func, inid and outid along, and 0x0184 = 388 with 2 bytes is
    // uart 0. That makes 4 + 5 + 4 + 2 = 15 bytes, the length 0x000f.
    EXPECT_EQ(hex(img.substr(image::kBlockLen)), "cf cc 16 be 02 00 00 00 01 00 00 00 0f 00 f9 ff "
                                                 "11 00 05 00 01 00 ff 03 02 84 01 02 00 01 02");

    // The same image is now made from the text configuration. The other tests rely on the builder
    // alone, so this comparison is what ties their images to the ones the tool itself writes.
    ToolRun run =
        run_oem_tool({"--input=board.cfg", "--output=oem.bin"}, {{"board.cfg", kTwoTableBoard}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(hex(run.file("oem.bin")), hex(img)) << "the compiler writes the same image";
}

TEST(InspectorExample, TwoTableImageFullReport)
{
    // The expected report is a fixed text with literal CRC values, while the later tests take
    // theirs from the image. A builder and an inspector that changed in step would still fail
    // here.
    ToolRun run = parse(two_table_image().bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kTwoTableReport);
}

TEST(InspectorExample, ThreeTableChain)
{
    Image img = three_table_image();
    // Ties the handwritten records to the ones the builder derives. Pin 1 starts at 16 + 6 = 22,
    // so two bytes there are its gpio and core; uart 0 starts at 388, so 389 is its purpose. With
    // a 4-byte head each they take (4 + 2) + (4 + 1) = 11 bytes.
    EXPECT_EQ(diff_records(chain_v2(), chain_v3()), kChainV2Records);
    EXPECT_EQ(img.bytes().size(), 1700u) << "the walk ends at 1673 + 16 + 11";

    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, three_table_report(img));
}

// Four tables, their versions arranged so that the one the reconstruction
// asks for, 2, sits at the end of a chain of two differential tables:
// version 4 on version 3, then version 2 on version 4. Both rewrite uart 0's
// purpose, so applying them in the wrong order breaks the CRC-32.
TEST(InspectorExample, FourTableChainAppliesRootFirst)
{
    // Uart 0's purpose goes from 3 in version 3 to 5 here and to 7 in version 2. Each step has to
    // change this same byte, or the order in which the records are applied would leave no trace in
    // the result.
    Table v4 = Table(chain_v3())
                   .hw_version(4)
                   .mode(1)
                   .diff_hw_ver(3)
                   .pin(1, {5, 0, 1, 2, 0xFF, 0})
                   .entry(&iot_board_info_v1_t::uart, 0, 1, 5);
    // Copied from version 4, so mode 1 and pin 1 carry over and the purpose is the only body byte
    // that differs. That is one record of 4 + 1 = 5 bytes, the length expected in the header line
    // below.
    Table v2 = Table(v4).hw_version(2).diff_hw_ver(4).entry(&iot_board_info_v1_t::uart, 0, 1, 7);
    Image img(chain_v1());
    img.full(chain_v3());
    img.diff(v4, chain_v3());
    img.diff(v2, v4);

    const std::string v4_entries =
        "pin info, index:0, gpio:7, core:1, func:0, inid:255, outid:4, purpose:1\n"
        "pin info, index:1, gpio:5, core:0, func:1, inid:2, outid:255, purpose:0\n"
        "uart info, index:0, core:1, purpose:5\n";
    const std::string v2_dump = dump(header_line(crc_of(img, 3), 2, 1, 4, 5, 0), kChainV2Entries);
    // The two numberings differ: the dumps count tables from 0, while the match line counts from
    // 1, so counter 4 is the table dumped as 3. The array lists indexes from 0, starting at the
    // wanted table and going towards the root: 3, then 2. The records are applied the other way
    // round, 2 before 3.
    const std::string expected =
        opened() + kZeroBlockLines +
        "find next rc, offset:1031\n"
        "full resource table\n"
        "find next rc, offset:1673\n"
        "differential resource table\n"
        "find next rc, offset:1700\n"
        "differential resource table\n"
        "total of 4 resource table\n" +
        counter(0) + dump(header_line(crc_of(img, 0), 1, 0, kUnset, 626, 1), kChainV1Entries) +
        counter(1) + dump(header_line(crc_of(img, 1), 3, 0, kUnset, 626, 1), kChainV3Entries) +
        counter(2) + dump(header_line(crc_of(img, 2), 4, 1, 3, 11, 1), v4_entries) + counter(3) +
        v2_dump +
        "parse hw version:0x00000002\n"
        "match resource counter:4\n"
        "get diff deep:2, array:3, 2, \n" +
        kVersion2Line + v2_dump;

    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected);
}

// ----------------------------------------------------------- block report

TEST(InspectorBlock, SingleEmptyTableOfVersion2)
{
    // The smallest image that succeeds, since the reconstruction needs a table of version 2. That
    // table is full, so no "get diff deep" line appears, and the same dump is printed twice: once
    // by the walk and once by the reconstruction.
    Image img(Table().hw_version(2).mode(0));
    const std::string table_dump = dump(header_line(crc_of(img, 0), 2, 0, kUnset, 626, 0), "");
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, opened() + kZeroBlockLines + "total of 1 resource table\n" + counter(0) +
                           table_dump +
                           "parse hw version:0x00000002\n"
                           "match resource counter:1\n" +
                           kVersion2Line + table_dump);
}

TEST(InspectorBlock, IdentityFields)
{
    struct Case {
        size_t at;
        std::string block_bytes;
        std::string lines;
    };
    // Bytes 198 and 199 form one little-endian 16-bit value, with the board id in the low 10 bits
    // and the resource version in the upper 6. For example 00 05 is 0x0500: the low 10 bits give
    // 0x100 = 256, and 0x0500 >> 10 gives 1. The module type at 8 is a signed 32-bit value, so a
    // top byte of 0x80 prints as negative.
    const Case cases[] = {
        {198, bytes({0xFF, 0xFF}),
         "board id:1023\nmodule type:0\nvendor id:\nresource version:63\n"},
        {198, bytes({0x00, 0x05}), "board id:256\nmodule type:0\nvendor id:\nresource version:1\n"},
        {198, bytes({0x0C, 0x04}), "board id:12\nmodule type:0\nvendor id:\nresource version:1\n"},
        {8, bytes({0x03, 0, 0, 0}), "board id:0\nmodule type:3\nvendor id:\nresource version:0\n"},
        {8, bytes({0, 0, 0, 0x80}),
         "board id:0\nmodule type:-2147483648\nvendor id:\nresource version:0\n"},
        // Stored second character first, printed as stored.
        {44, "BA", "board id:0\nmodule type:0\nvendor id:BA\nresource version:0\n"},
        {44, bytes({0, 'A'}), "board id:0\nmodule type:0\nvendor id:\nresource version:0\n"},
        // The text runs on to the first zero byte.
        {44, "ABCDEF", "board id:0\nmodule type:0\nvendor id:ABCDEF\nresource version:0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.block_bytes) + " at " + std::to_string(c.at));
        Image img(Table().hw_version(2).mode(0));
        img.block_bytes(c.at, c.block_bytes);
        ToolRun run = parse(img.bytes());
        EXPECT_EQ(run.status, 0);
        // Only the start of the report is compared, as the rest depends on the table and is
        // covered elsewhere. Status 0 still matters: it shows that the check byte was computed
        // after the block bytes were changed.
        EXPECT_EQ(run.out.substr(0, opened().size() + c.lines.size()), opened() + c.lines);
    }
}

TEST(InspectorBlock, NamedSettersLandWhereTheLoaderReads)
{
    // Sets the fields by name, where the test above writes raw offsets, so both ways of filling
    // the block are held to the same report lines. 1000 needs all 10 bits of the board id, and a
    // resource version of 42 beside it shows that neither value spills into the other.
    Image img(Table().hw_version(2).mode(0));
    img.board_id(1000).resource_version(42).module_type(77).vendor("XY");
    const std::string lines = "board id:1000\nmodule type:77\nvendor id:XY\nresource version:42\n";
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, opened().size() + lines.size()), opened() + lines);
}

TEST(InspectorBlock, CheckByteErrorShowsComputedThenStored)
{
    Image img = two_table_image();
    // Stores 0 in place of the computed check byte, 0x89, the value the two-table image carries in
    // its first byte. The run ends before a block line is printed, so standard output holds just
    // the open message.
    img.check_byte(0x00);
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "oem bin file crc check error, cal:0x89, file:0x0\n");
    EXPECT_EQ(run.out, opened());

    // A changed table byte changes what the check covers.
    std::string bad = two_table_image().bytes();
    // This edits the finished bytes, so nothing recomputes the check byte and it stays 0x89. The
    // computed value is left open: the test asks only for the start of the message and for the
    // stored value at its end.
    bad[image::kBlockTable + 30] = 0x00;
    run = parse(bad);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("oem bin file crc check error, cal:0x", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(", file:0x89\n"), std::string::npos) << run.err;
}

TEST(InspectorBlock, OpenFailure)
{
    // No file is handed to the run, so the open fails with ENOENT. The reason is built with
    // strerror because its wording belongs to the C library; the failure goes to standard error
    // and standard output stays empty.
    ToolRun run = run_oem_tool({"--parse=missing.bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("open oem bin file(missing.bin) failed, ") +
                           std::strerror(ENOENT) + "\n");
    run = run_oem_tool({"--parse="});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("open oem bin file() failed, ") + std::strerror(ENOENT) + "\n");
}

// A short file reads as zeros behind its end.
TEST(InspectorBlock, ShortFiles)
{
    ToolRun run = parse("");
    EXPECT_EQ(run.status, 1);
    // 0xf6 is the check of a block that reads as zeros throughout, and the stored byte is one of
    // those zeros. This message gives the computed value first, while the CRC-32 message further
    // down gives the stored one first.
    EXPECT_EQ(run.err, "oem bin file crc check error, cal:0xf6, file:0x0\n");
    EXPECT_EQ(run.out, opened());

    // One byte, the check of 1030 zero bytes: the block passes, and its
    // table of zeros fails its own CRC-32.
    char crc_of_zeros[16];
    std::snprintf(crc_of_zeros, sizeof crc_of_zeros, "0x%08x",
                  image::table_crc(std::string(image::kTableLen, '\0')));
    // The single byte is the check byte itself, set to the value from the run above. The zero
    // header then reads as version 0, mode 0, length 0 and no next table, so the walk ends after
    // one table and the CRC-32 is the first check to fail.
    run = parse("\xf6");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, opened() + kZeroBlockLines + "total of 1 resource table\n" + counter(0) +
                           header_line(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(run.err, std::string("crc error, hdr:0x00000000, cal:") + crc_of_zeros + "\n");

    // The block's table says another follows, but the file ends with the
    // block: the walk takes 642 zero bytes for a full table.
    Image img(Table().hw_version(2).mode(0));
    // Raises the flag without adding a table. The block's own table must still pass its CRC-32
    // with the flag set, so that the run gets as far as the second one.
    img.first().have_next(true);
    ASSERT_EQ(img.bytes().size(), image::kBlockLen);
    run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    // The walk collects the whole chain before the first dump, so "total of 2" is printed although
    // the second table fails later. Its zero header means mode 0, hence "full resource table", and
    // its cleared next flag ends the chain.
    EXPECT_EQ(run.out, opened() + kZeroBlockLines +
                           "find next rc, offset:1031\n"
                           "full resource table\n"
                           "total of 2 resource table\n" +
                           counter(0) +
                           dump(header_line(crc_of(img, 0), 2, 0, kUnset, 626, 1), "") +
                           counter(1) + header_line(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(run.err, std::string("crc error, hdr:0x00000000, cal:") + crc_of_zeros + "\n");
}

TEST(InspectorBlock, BytesFrom4096OnAreIgnored)
{
    std::string img = two_table_image().bytes();
    // Zeros fill the image from 1062 up to the limit, and the 0xab bytes start exactly at 4096.
    // The report has to equal that of the 1062-byte image.
    img.resize(4096, '\0');
    img += std::string(3000, '\xab');
    ToolRun run = parse(img);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kTwoTableReport);
}

// ------------------------------------------------------------ table dump

TEST(InspectorDump, EveryEntryKindInOrder)
{
    // The slots are set in a different order from the one they are printed in, so the expected
    // text proves that the report follows its own fixed order of kinds. The values differ from
    // line to line, so that a swapped field or kind shows up.
    Table t = Table().hw_version(2).mode(0);
    t.pin(0, {0, 1, 2, 3, 4, 5})       // gpio 0 is a pin in use
        .pin(1, {0xFF, 1, 1, 1, 1, 1}) // free slot, whatever else it holds
        .pin(61, {61, 0, 0, 0xFF, 0xFF, 255})
        .entry(&iot_board_info_v1_t::wdg, 2, 1, 0)
        .entry(&iot_board_info_v1_t::mailbox, 5, 1, 1)
        .entry(&iot_board_info_v1_t::gptimer, 11, 0, 2)
        .entry(&iot_board_info_v1_t::dma, 24, 1, 3)
        .entry(&iot_board_info_v1_t::dma, 0, 0xFF, 9) // core 0xFF: not in use
        .entry(&iot_board_info_v1_t::spinlock, 15, 0, 4)
        .entry(&iot_board_info_v1_t::i2c, 3, 1, 5)
        .entry(&iot_board_info_v1_t::spi, 3, 0, 6)
        .entry(&iot_board_info_v1_t::ledc, 7, 1, 7)
        .entry(&iot_board_info_v1_t::adc, 19, 0, 8)
        .entry(&iot_board_info_v1_t::pwm, 11, 1, 9)
        .entry(&iot_board_info_v1_t::uart, 7, 0, 0xFF)
        .entry(&iot_board_info_v1_t::uart, 0, 2, 10);
    Image img(t);
    // What marks a slot as free depends on the kind: gpio 0xFF for a pin, core 0xFF for the
    // others. A purpose of 255 does not, so uart 7 and pin 61 are printed, while pin 1 and dma 0
    // leave no line.
    const std::string entries =
        "pin info, index:0, gpio:0, core:1, func:2, inid:3, outid:4, purpose:5\n"
        "pin info, index:61, gpio:61, core:0, func:0, inid:255, outid:255, purpose:255\n"
        "uart info, index:0, core:2, purpose:10\n"
        "uart info, index:7, core:0, purpose:255\n"
        "pwm info, index:11, core:1, purpose:9\n"
        "adc info, index:19, core:0, purpose:8\n"
        "ledc info, index:7, core:1, purpose:7\n"
        "spi info, index:3, core:0, purpose:6\n"
        "i2c info, index:3, core:1, purpose:5\n"
        "spinlock info, index:15, core:0, purpose:4\n"
        "dma info, index:24, core:1, purpose:3\n"
        "gptimer info, index:11, core:0, purpose:2\n"
        "mailbox info, index:5, core:1, purpose:1\n"
        "wdg info, index:2, core:1, purpose:0\n";
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tail_after(run.out, counter(0)),
              counter(0) + dump(header_line(crc_of(img, 0), 2, 0, kUnset, 626, 0), entries) +
                  "parse hw version:0x00000002\n"
                  "match resource counter:1\n" +
                  kVersion2Line + dump(header_line(crc_of(img, 0), 2, 0, kUnset, 626, 0), entries));
}

// A changed padding byte, the CRC-32 left as it was: the walk stops after
// the failing table's header line, stored value first, computed second.
TEST(InspectorDump, CrcErrorAfterTheHeaderLine)
{
    Image good = three_table_image();
    // The CRC-32 of the unchanged version 3, put into the altered table below. Without it the
    // builder's own value would match the altered bytes and the table would pass.
    uint32_t stored = crc_of(good, 1);
    Image img(chain_v1());
    img.full(Table(chain_v3()).put(630, bytes({0x00}))).crc(stored);
    img.diff(chain_v2(), kChainV2Records);

    std::string walk = three_table_walk(good);
    // Cuts the good image's walk just after the counter line of table 1 and adds that table's
    // header line, without the line that says the check passed. Table 0 is the same in both
    // images, so its dump can be reused; table 2 is never reached.
    std::string until_table_1 = walk.substr(0, walk.find(counter(1)) + counter(1).size()) +
                                header_line(stored, 3, 0, kUnset, 626, 1);
    char expected_err[80];
    std::snprintf(expected_err, sizeof expected_err, "crc error, hdr:0x%08x, cal:0x%08x\n", stored,
                  image::table_crc(img.table(1)));

    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, until_table_1);
    EXPECT_EQ(run.err, expected_err);
}

// ------------------------------------------------------------ chain walk

TEST(InspectorWalk, Mode2And3AreDifferential)
{
    for (unsigned mode : {1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        // Uart 1 is unused in version 1, so the difference is a single record of 4 + 2 = 6 bytes,
        // whatever the mode. Only the mode in the header changes from one round to the next.
        Table v2 = Table(chain_v1())
                       .hw_version(2)
                       .mode(mode)
                       .diff_hw_ver(1)
                       .entry(&iot_board_info_v1_t::uart, 1, 1, 1);
        Image img(chain_v1());
        img.diff(v2, chain_v1());
        const std::string v2_dump =
            dump(header_line(crc_of(img, 1), 2, int(mode), 1, 6, 0),
                 kChainV1Entries + "uart info, index:1, core:1, purpose:1\n");
        ToolRun run = parse(img.bytes());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("find next rc, offset:1031\ndifferential resource table\n"),
                  std::string::npos);
        EXPECT_EQ(tail_after(run.out, counter(1)),
                  counter(1) + v2_dump +
                      "parse hw version:0x00000002\nmatch resource counter:2\n"
                      "get diff deep:1, array:1, \n" +
                      kVersion2Line + v2_dump);
    }
}

// A full table advances the walk by 642 whatever its `length` says.
TEST(InspectorWalk, LengthIgnoredForFullTables)
{
    // Version 2 sits in the block so that the reconstruction stops at the first table. It steps
    // over a full table by the stored `length`, unlike the walk, and would lose its place after
    // the table whose length is 0.
    Image img(Table().hw_version(2).mode(0));
    img.full(Table().hw_version(3).mode(0)).length(0);
    img.full(Table().hw_version(4).mode(0).entry(&iot_board_info_v1_t::wdg, 0, 0, 0));
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The third table is found at 1031 + 642 = 1673 although the second gives its length as 0. The
    // second table's dump shows that 0 and still passes its CRC-32.
    EXPECT_EQ(tail_after(run.out, "find next rc"),
              "find next rc, offset:1031\nfull resource table\n"
              "find next rc, offset:1673\nfull resource table\n"
              "total of 3 resource table\n" +
                  counter(0) + dump(header_line(crc_of(img, 0), 2, 0, kUnset, 626, 1), "") +
                  counter(1) + dump(header_line(crc_of(img, 1), 3, 0, kUnset, 0, 1), "") +
                  counter(2) +
                  dump(header_line(crc_of(img, 2), 4, 0, kUnset, 626, 0),
                       "wdg info, index:0, core:0, purpose:0\n") +
                  "parse hw version:0x00000002\nmatch resource counter:1\n" + kVersion2Line +
                  dump(header_line(crc_of(img, 0), 2, 0, kUnset, 626, 1), ""));
}

TEST(InspectorWalk, BaseOnlyLaterInTheImage)
{
    Image img(chain_v1());
    // The records and the CRC-32 are right for version 3; only the order of the tables is not. The
    // base is looked up while the chain is being walked, so the run ends before the total line and
    // before a single dump. The count of 1 in the message is the block's table, the one known by
    // then.
    img.diff(chain_v2(), chain_v3()); // its base, version 3, comes after it
    img.full(chain_v3());
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, opened() + kZeroBlockLines +
                           "find next rc, offset:1031\n"
                           "differential resource table\n");
    EXPECT_EQ(run.err, "diff hw version(0x00000003) not match, current rc cnt:1\n\n");
}

// A differential table is never its own base: the base must come earlier.
TEST(InspectorWalk, OwnVersionAsBaseWithNoEarlierTable)
{
    Image img(chain_v1());
    // The lookup covers just the block's table, which is version 1. If the table being added were
    // already in the list, it would match itself and this error would not appear.
    img.diff(Table(chain_v1()).hw_version(2).mode(1).diff_hw_ver(2), chain_v1());
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, opened() + kZeroBlockLines +
                           "find next rc, offset:1031\n"
                           "differential resource table\n");
    EXPECT_EQ(run.err, "diff hw version(0x00000002) not match, current rc cnt:1\n\n");
}

// Version 1 twice, with different bodies, before a table differential on
// version 1: the walk rebuilds it on the first (the block's), the
// reconstruction on the nearest one after the block. Version 2 takes pin 0
// from the block's table and wdg 0 from the later one, so whichever base
// its records were computed against, the other one gives a wrong table.
struct TwoBases {
    Table block = chain_v1();
    // Has the same version number as the block's table, so a lookup by version cannot tell them
    // apart. It differs in two places: pin 0 has gpio 9 instead of 5, and wdg 0 is in use.
    Table later =
        Table(chain_v1()).pin(0, {9, 0, 0, 0xFF, 3, 0}).entry(&iot_board_info_v1_t::wdg, 0, 1, 1);
    // Uart 1 is new against both bases. Gpio 5 for pin 0 differs only from the later table, and
    // wdg 0 only from the block's, so each choice of base leaves one change that the other's
    // records do not contain.
    Table v2 = Table(chain_v1())
                   .hw_version(2)
                   .mode(1)
                   .diff_hw_ver(1)
                   .entry(&iot_board_info_v1_t::uart, 1, 1, 1)
                   .entry(&iot_board_info_v1_t::wdg, 0, 1, 1);

    // Puts the tables in the order block, later, version 2, so version 2 has index 2 in the image.
    // The base decides which records are stored; the CRC-32 in the header is that of version 2
    // either way.
    Image image_against(const Table &base) const
    {
        Image img(block);
        img.full(later);
        img.diff(v2, base);
        return img;
    }

    // The message of table 2 rebuilt on `base` with its stored records.
    static std::string crc_error(const Image &img, const Table &base)
    {
        // Repeats the rebuild on the other base: the stored header and records are applied to that
        // base's raw bytes, and the CRC-32 is taken over the result. This gives the computed value
        // that the tool has to print.
        std::string rebuilt = image::rebuild(base.raw(), img.stored(2));
        char line[80];
        std::snprintf(line, sizeof line, "crc error, hdr:0x%08x, cal:0x%08x\n", crc_of(img, 2),
                      image::table_crc(rebuilt));
        return line;
    }
};

TEST(InspectorWalk, WalkTakesTheFirstBaseReconstructionTheNearest)
{
    const TwoBases t;
    // Records against the block's table cover uart 1 and wdg 0, 6 bytes each, hence the length 12.
    // The walk rebuilds version 2 correctly. On the later table the records leave pin 0 at gpio 9,
    // so the reconstruction ends after its header line with a CRC error.
    Image img = t.image_against(t.block);
    const std::string v2_header = header_line(crc_of(img, 2), 2, 1, 1, 12, 0);
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(tail_after(run.out, counter(2)),
              counter(2) +
                  dump(v2_header, kChainV1Entries + "uart info, index:1, core:1, purpose:1\n"
                                                    "wdg info, index:0, core:1, purpose:1\n") +
                  "parse hw version:0x00000002\n"
                  "match resource counter:3\n"
                  "get diff deep:1, array:2, \n" +
                  kVersion2Line + v2_header);
    EXPECT_EQ(run.err, TwoBases::crc_error(img, t.later));

    // Now the records cover pin 0's gpio and uart 1, 5 + 6 = 11 bytes. The walk applies them to
    // the block's table, where wdg 0 stays unused, so the run already ends at table 2 and the
    // reconstruction never starts.
    img = t.image_against(t.later);
    run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(tail_after(run.out, counter(2)),
              counter(2) + header_line(crc_of(img, 2), 2, 1, 1, 11, 0));
    EXPECT_EQ(run.err, TwoBases::crc_error(img, t.block));
}

// ------------------------------------------------------- reconstruction

TEST(InspectorReconstruction, FirstTableOfVersion2InFileOrder)
{
    // The two tables share version 2 but differ in uart 0, so the dump shows which one was taken.
    // Both are full, so no base comes into it.
    Table other = Table().hw_version(2).mode(0).entry(&iot_board_info_v1_t::uart, 0, 1, 1);
    Table again = Table().hw_version(2).mode(0).entry(&iot_board_info_v1_t::uart, 0, 0, 0);

    Image in_block(other);
    in_block.full(again);
    ToolRun run = parse(in_block.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tail_after(run.out, "parse hw version"),
              "parse hw version:0x00000002\nmatch resource counter:1\n" + kVersion2Line +
                  dump(header_line(crc_of(in_block, 0), 2, 0, kUnset, 626, 1),
                       "uart info, index:0, core:1, purpose:1\n"));

    // With version 1 in the block the search has to go on into the tables behind it. The first
    // match is now the second table, and the counter in the match line is 2.
    Image after_block(chain_v1());
    after_block.full(other);
    after_block.full(again);
    run = parse(after_block.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tail_after(run.out, "parse hw version"),
              "parse hw version:0x00000002\nmatch resource counter:2\n" + kVersion2Line +
                  dump(header_line(crc_of(after_block, 1), 2, 0, kUnset, 626, 1),
                       "uart info, index:0, core:1, purpose:1\n"));
}

// Version 4, the middle of the chain 3 <- 4 <- 2, with mode 2 or 3: still
// differential, so the chain goes on to version 3.
TEST(InspectorReconstruction, IntermediateBaseOfMode2Or3)
{
    for (unsigned mode : {2u, 3u}) {
        SCOPED_TRACE(mode);
        Table v4 = Table(chain_v3())
                       .hw_version(4)
                       .mode(mode)
                       .diff_hw_ver(3)
                       .pin(1, {5, 0, 1, 2, 0xFF, 0})
                       .entry(&iot_board_info_v1_t::uart, 0, 1, 5);
        // The copy brings version 4's mode along, so the mode is set back to 1. That leaves
        // version 4 as the only table in the chain with the mode under test.
        Table v2 = Table(v4)
                       .hw_version(2)
                       .mode(1)
                       .diff_hw_ver(4)
                       .entry(&iot_board_info_v1_t::uart, 0, 1, 7);
        Image img(chain_v1());
        img.full(chain_v3());
        img.diff(v4, chain_v3());
        img.diff(v2, v4);
        const std::string v2_dump =
            dump(header_line(crc_of(img, 3), 2, 1, 4, 5, 0), kChainV2Entries);
        ToolRun run = parse(img.bytes());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(tail_after(run.out, counter(3)), counter(3) + v2_dump +
                                                       "parse hw version:0x00000002\n"
                                                       "match resource counter:4\n"
                                                       "get diff deep:2, array:3, 2, \n" +
                                                       kVersion2Line + v2_dump);
    }
}

// Version 3 in the block, then a version 3 that names its own version as
// base (the walk rebuilds it on the block's), then version 2 on version 3.
// Looking back from version 2 the reconstruction finds the second version
// 3, and from there looks further back only, ending at the block's table.
TEST(InspectorReconstruction, IntermediateBaseNamingItsOwnVersion)
{
    Table block = Table(chain_v1()).hw_version(3);
    // The base version equals the table's own version, 3, which works here because the block holds
    // an earlier table of that version. Uart 1 is what sets the two apart.
    Table again = Table(block).mode(1).diff_hw_ver(3).entry(&iot_board_info_v1_t::uart, 1, 1, 1);
    // Inherits mode 1 and base version 3 from the copy, as well as uart 1. Its own addition is wdg
    // 0.
    Table v2 = Table(again).hw_version(2).entry(&iot_board_info_v1_t::wdg, 0, 1, 1);
    Image img(block);
    img.diff(again, block);
    // Against the block's table the records cover uart 1 and wdg 0, 6 + 6 = 12 bytes. The
    // reconstruction applies them on top of the second version 3, where the uart 1 record writes
    // the values already there, so both ways end in the same table and the same CRC-32.
    img.diff(v2, block); // the walk's base, and by content the same as again
    const std::string v2_dump =
        dump(header_line(crc_of(img, 2), 2, 1, 3, 12, 0),
             kChainV1Entries + "uart info, index:1, core:1, purpose:1\n"
                               "wdg info, index:0, core:1, purpose:1\n");
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Depth 2 with the array 2, 1 shows that the lookup from table 1 went back to the block. Had
    // it started again from the end, it would have found table 1 itself once more.
    EXPECT_EQ(tail_after(run.out, counter(2)), counter(2) + v2_dump +
                                                   "parse hw version:0x00000002\n"
                                                   "match resource counter:3\n"
                                                   "get diff deep:2, array:2, 1, \n" +
                                                   kVersion2Line + v2_dump);
}

TEST(InspectorReconstruction, NoTableOfVersion2)
{
    // Both tables are sound, so the walk prints all its dumps. The error comes only from the
    // reconstruction, after its first line, which names version 2 as the one it looks for; no
    // match line follows.
    Image img(chain_v1());
    img.full(chain_v3());
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 1);
    std::string walk_dumps = tail_after(run.out, counter(1));
    EXPECT_EQ(walk_dumps,
              counter(1) +
                  dump(header_line(crc_of(img, 1), 3, 0, kUnset, 626, 0), kChainV3Entries) +
                  "parse hw version:0x00000002\n");
    EXPECT_EQ(run.err, "resource does not match but no other resource\n\n");
}

} // namespace
