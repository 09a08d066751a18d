// Images that break the layout's limits: tables reaching past the 4096
// bytes the inspector reads or past the 3001 bytes after the block, diff
// data and records that do not fit, chains longer than the table list.
// Each must end the run with its message and status 1; the sanitizer build
// runs the same cases to show nothing is read or written out of bounds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "inspector_examples.h"
#include "run_tool.h"

namespace {

using namespace inspector;
using image::filler_records;
using image::record_head;
using image::Stored;

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Version `version`, differential on version 1 (the block's table).
Table on_v1(uint32_t version)
{
    return Table(chain_v1()).hw_version(version).mode(1).diff_hw_ver(1);
}

// The block's table and `full_tables` full ones of versions 11, 12, ...:
// the next table starts at 1031 + 642 * full_tables.
Image chain_of_full(int full_tables)
{
    Image img(chain_v1());
    for (int k = 0; k < full_tables; k++)
        img.full(Table(chain_v1()).hw_version(uint32_t(11 + k)));
    return img;
}

// A differential table equal to its base that takes 16 + 4 + data_len bytes.
Stored &filler(Image &img, uint32_t version, uint16_t data_len)
{
    return img.diff(on_v1(version), filler_records(chain_v1(), data_len));
}

struct Malformed {
    const char *what;
    std::string image;
    std::string err;
    std::string out_end; // the last lines on standard output
};

void expect_refused(const Malformed &c)
{
    SCOPED_TRACE(c.what);
    ToolRun run = parse(c.image);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(ends_with(run.out, c.out_end))
        << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
}

// ------------------------------------------------------------ the walk

TEST(InspectorMalformed, TablesPastTheImageBuffer)
{
    std::vector<Malformed> cases;
    {
        Image img = chain_of_full(4);
        img.full(Table(chain_v1()).hw_version(2));
        cases.push_back({"full table from 3599 to 4241", img.bytes(),
                         "resource table out of range, offset:3599\n",
                         "find next rc, offset:3599\nfull resource table\n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 2, 596);
        cases.push_back({"diff data from 3615 to 4215", img.bytes(),
                         "resource table out of range, offset:3599\n",
                         "find next rc, offset:3599\ndifferential resource table\n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 2, 478);
        cases.push_back({"diff data one byte past 4096", img.bytes(),
                         "resource table out of range, offset:3599\n",
                         "find next rc, offset:3599\ndifferential resource table\n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 5, 471);
        img.diff(on_v1(2), chain_v1());
        cases.push_back({"header from 4090, 6 bytes in the buffer", img.bytes(),
                         "resource table out of range, offset:4090\n",
                         "differential resource table\nfind next rc, offset:4090\n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 5, 462);
        img.diff(on_v1(2), chain_v1());
        cases.push_back({"header from 4081, one byte past 4096", img.bytes(),
                         "resource table out of range, offset:4081\n",
                         "differential resource table\nfind next rc, offset:4081\n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 5, 477);
        img.diff(on_v1(2), chain_v1());
        cases.push_back({"header at 4096", img.bytes(),
                         "resource table out of range, offset:4096\n",
                         "differential resource table\nfind next rc, offset:4096\n"});
    }
    for (const Malformed &c : cases)
        expect_refused(c);

    // A table whose header ends with the buffer reads its 0 bytes of diff
    // data from the very end. Version 2 comes first, so the reconstruction
    // never goes that far.
    Image img(chain_v1());
    img.full(Table(chain_v1()).hw_version(2));
    for (uint32_t k = 0; k < 3; k++)
        img.full(Table(chain_v1()).hw_version(11 + k));
    filler(img, 5, 461);
    img.diff(on_v1(6), "");
    ASSERT_EQ(img.bytes().size(), 4096u);
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("find next rc, offset:3599\ndifferential resource table\n"
                           "find next rc, offset:4080\ndifferential resource table\n"
                           "total of 7 resource table\n"),
              std::string::npos);
    EXPECT_TRUE(ends_with(run.out, counter(6) + dump(header_line(crc_of(img, 6), 6, 1, 1, 0, 0),
                                                     kChainV1Entries) +
                                       "parse hw version:0x00000002\nmatch resource counter:2\n" +
                                       kVersion2Line +
                                       dump(header_line(crc_of(img, 1), 2, 0, kUnset, 626, 1),
                                            kChainV1Entries)));
}

TEST(InspectorMalformed, DiffDataLength)
{
    Image img(chain_v1());
    img.diff(on_v1(2), std::string(643, '\0'));
    expect_refused({"length 643", img.bytes(), "diff data length error, length:643\n",
                    "find next rc, offset:1031\ndifferential resource table\n"});

    // 642 bytes of records fit: all of the body, then 8 bytes of it again.
    Table v2 = on_v1(2).entry(&iot_board_info_v1_t::adc, 0, 1, 1);
    Image fits(chain_v1());
    fits.diff(v2, filler_records(v2, 626) + filler_records(v2, 8));
    ToolRun run = parse(fits.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(count_of(run.out, "length:642, have next:0\nresource crc check pass\n"), 2);
}

TEST(InspectorMalformed, DiffRecordsOutsideTheirData)
{
    struct Case {
        const char *what;
        std::string records;
        std::string err;
    };
    const Case cases[] = {
        {"head cut after 2 bytes", bytes({0x11, 0x00}), "offset:17, length:0"},
        {"head cut after 3 bytes", bytes({0x11, 0x00, 0x05}), "offset:17, length:5"},
        {"data cut short", record_head(17, 5) + bytes({1, 2}), "offset:17, length:5"},
        {"length that would wrap", record_head(17, 0xFFFF) + bytes({1, 2, 3, 4}),
         "offset:17, length:65535"},
        {"past the end of the table", record(640, bytes({1, 2, 3})), "offset:640, length:3"},
        {"offset past the table", record(700, bytes({1})), "offset:700, length:1"},
        {"second record past the table", record(17, bytes({1})) + record(600, std::string(50, 'x')),
         "offset:600, length:50"},
        // 65520 + 32 is 16 in 16 bits.
        {"offset and length past 65535", record(0xFFF0, std::string(32, 'x')),
         "offset:65520, length:32"},
    };
    for (const Case &c : cases) {
        Image img(chain_v1());
        img.diff(on_v1(2), c.records);
        expect_refused({c.what, img.bytes(), "diff record out of range, " + c.err + "\n",
                        "find next rc, offset:1031\ndifferential resource table\n"});
    }

    // The bytes after a cut head belong to the next table: the head still
    // reads only its own two bytes, the rest as zeros.
    Image cut(chain_v1());
    cut.diff(on_v1(5), bytes({0x11, 0x00}));
    cut.full(Table(chain_v1()).hw_version(2));
    expect_refused({"head cut after 2 bytes, another table after it", cut.bytes(),
                    "diff record out of range, offset:17, length:0\n",
                    "find next rc, offset:1031\ndifferential resource table\n"});

    // A record that ends with the table's last byte fits.
    Table v2 = on_v1(2).put(639, bytes({1, 2, 3}));
    Image fits(chain_v1());
    fits.diff(v2, chain_v1());
    EXPECT_EQ(fits.stored(1).substr(16), record(639, bytes({1, 2, 3})));
    ToolRun run = parse(fits.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// The list holds 128 tables, the block's included.
TEST(InspectorMalformed, ChainLongerThanTheTableList)
{
    Image longest(chain_v1());
    for (uint32_t k = 1; k < 127; k++)
        longest.diff(on_v1(100 + k), chain_v1());
    longest.diff(on_v1(2), chain_v1());
    ToolRun run = parse(longest.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("total of 128 resource table\n"), std::string::npos);
    EXPECT_NE(run.out.find("match resource counter:128\nget diff deep:1, array:127, \n"),
              std::string::npos);
    EXPECT_EQ(count_of(run.out, "resource crc check pass\n"), 129);

    Image too_long(chain_v1());
    for (uint32_t k = 1; k <= 128; k++)
        too_long.diff(on_v1(100 + k), chain_v1());
    expect_refused({"129 tables", too_long.bytes(), "too many resource tables\n",
                    "find next rc, offset:" + std::to_string(1031 + 127 * 16) + "\n"});
}

// ------------------------------------------------------ the reconstruction

// The walk reads up to 4096 bytes, the reconstruction only the 3001 after
// the block (up to 4032): tables in between pass the walk and stop it.
TEST(InspectorMalformed, TablesPastTheReconstructionsCopy)
{
    std::vector<Malformed> cases;
    {
        Image img = chain_of_full(4);
        filler(img, 5, 401);
        img.diff(on_v1(2), chain_v1());
        cases.push_back({"header at 4020", img.bytes(),
                         "resource table out of range, offset:4020\n",
                         "parse hw version:0x00000002\n"});
    }
    {
        Image img = chain_of_full(3);
        filler(img, 5, 423);
        img.full(Table(chain_v1()).hw_version(2));
        cases.push_back({"full table from 3400 to 4042", img.bytes(),
                         "resource table out of range, offset:3400\n",
                         "parse hw version:0x00000002\nmatch resource counter:6\n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 2, 477); // ends at 4096: the walk takes it whole
        cases.push_back({"diff data from 3615 to 4096", img.bytes(),
                         "resource table out of range, offset:3599\n",
                         "match resource counter:6\nget diff deep:1, array:5, \n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 2, 414);
        cases.push_back({"diff data one byte past 4032", img.bytes(),
                         "resource table out of range, offset:3599\n",
                         "match resource counter:6\nget diff deep:1, array:5, \n"});
    }
    {
        Image img = chain_of_full(4);
        filler(img, 5, 398);
        img.diff(on_v1(2), "");
        cases.push_back({"header from 4017, one byte past 4032", img.bytes(),
                         "resource table out of range, offset:4017\n",
                         "parse hw version:0x00000002\n"});
    }
    for (const Malformed &c : cases)
        expect_refused(c);

    // A header that ends with the last of the 3001 bytes, and its 0 bytes
    // of diff data right there.
    {
        Image img = chain_of_full(4);
        filler(img, 5, 397);
        img.diff(on_v1(2), "");
        ASSERT_EQ(img.bytes().size(), 4032u);
        ToolRun run = parse(img.bytes());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(ends_with(run.out, "parse hw version:0x00000002\n"
                                       "match resource counter:7\n"
                                       "get diff deep:1, array:6, \n" +
                                           kVersion2Line +
                                           dump(header_line(crc_of(img, 6), 2, 1, 1, 0, 0),
                                                kChainV1Entries)))
            << run.out;
    }

    // Ending with the last of the 3001 bytes is within bounds.
    Image img = chain_of_full(4);
    filler(img, 2, 413);
    ASSERT_EQ(img.bytes().size(), 4032u);
    ToolRun run = parse(img.bytes());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// A full table whose `length` is 0: the walk steps over its 642 bytes, the
// reconstruction by 16 and reads a header from inside its pin slots. That
// header, version 2 on version 1, carries what the test puts there.
std::string lying_full_table(uint16_t fake_length, const std::string &fake_records)
{
    std::string fake_header = bytes({0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}) +
                              image::le16(fake_length) + bytes({0xF9, 0xFF});
    Image img(chain_v1());
    img.full(Table(chain_v1()).hw_version(3).put(16, fake_header).put(32, fake_records)).length(0);
    img.full(Table(chain_v1()).hw_version(5));
    return img.bytes();
}

// A device has no 642-byte scratch table for the records, so a table it
// reaches with 700 bytes of records is rebuilt as long as each record lies
// in the 3001 bytes and inside the table. Here the records run on into the
// full table of version 5 after the lying one: the first takes its header
// as data, the second's head is in its pin slots 0 and 1.
TEST(InspectorMalformed, ReconstructionTakesRecordsPast642Bytes)
{
    const std::string fake_tail = bytes({2, 0, 0, 0, 1, 0, 0, 0}) + image::le16(700) +
                                  bytes({0xF9, 0xFF});
    const std::string first_record = image::record_head(16, 626);
    auto image_with_crc = [&](uint32_t crc) {
        Image img(chain_v1());
        img.full(Table(chain_v1())
                     .hw_version(3)
                     .put(16, image::le32(crc) + fake_tail)
                     .put(32, first_record))
            .length(0);
        img.full(Table(chain_v1()).hw_version(5).put(20, image::record_head(16, 66)));
        return img.bytes();
    };
    // The table a device rebuilds: the fake header and its 700 bytes of
    // records, applied to the block's table; its CRC-32 goes in the header.
    std::string probe = image_with_crc(0);
    std::string stored = probe.substr(1031 + 16, 16 + 700);
    const std::string rebuilt = image::rebuild(Table(chain_v1()).raw(), stored);
    const std::string img = image_with_crc(image::table_crc(rebuilt));

    ToolRun run = parse(img);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("match resource counter:3\nget diff deep:1, array:2, \n"
                           "============= resource hw version:0x00000002 =============\n"
                           "resource info, crc:0x"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("diff hw_ver:0x00000001, length:700, have next:0\n"
                           "resource crc check pass\n"),
              std::string::npos)
        << run.out;
}

TEST(InspectorMalformed, ReconstructionChecksItsOwnReading)
{
    const std::string out_end = "match resource counter:3\nget diff deep:1, array:2, \n";
    expect_refused({"record past the table", lying_full_table(4, record_head(640, 3)),
                    "diff record out of range, offset:640, length:3\n", out_end});
    expect_refused({"record past its data",
                    lying_full_table(6, record_head(100, 20) + bytes({1, 2})),
                    "diff record out of range, offset:100, length:20\n", out_end});
    // The table's 0xFF bytes follow the cut head; they are no part of it.
    expect_refused({"head cut after 2 bytes", lying_full_table(2, bytes({0x11, 0x00})),
                    "diff record out of range, offset:17, length:0\n", out_end});
    expect_refused({"offset and length past 65535",
                    lying_full_table(36, record(0xFFF0, std::string(32, 'x'))),
                    "diff record out of range, offset:65520, length:32\n", out_end});
}

} // namespace
