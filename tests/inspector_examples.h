// Images and reports shared by the inspector tests: a two-table image (one
// full table, one stored as differences), a three-table chain, and the
// report lines the inspector prints for them.
#ifndef INSPECTOR_EXAMPLES_H
#define INSPECTOR_EXAMPLES_H

#include <cstdio>
#include <string>

#include "image_builder.h"
#include "run_tool.h"

namespace inspector {

using image::bytes;
using image::Image;
using image::record;
using image::Table;

constexpr uint32_t kUnset = 0xFFFFFFFF;

// Inspects `img` as oem.bin in a fresh directory.
inline ToolRun parse(const std::string &img)
{
    return run_oem_tool({"--parse=oem.bin"}, {{"oem.bin", img}});
}

inline std::string opened(const std::string &name = "oem.bin")
{
    return "open oem bin file(" + name + ") succeed\n";
}

// The block lines of an image whose identity fields are all zero.
inline const std::string kZeroBlockLines = "board id:0\n"
                                           "module type:0\n"
                                           "vendor id:\n"
                                           "resource version:0\n";

inline std::string header_line(uint32_t crc, uint32_t hw_version, int mode, uint32_t diff_hw_ver,
                               int length, int have_next)
{
    char line[160];
    std::snprintf(line, sizeof line,
                  "resource info, crc:0x%08x, hw_version:0x%08x, mode:%d, diff hw_ver:0x%08x, "
                  "length:%d, have next:%d\n",
                  crc, hw_version, mode, diff_hw_ver, length, have_next);
    return line;
}

// A dump that passes its check: header line, check line, entries, empty line.
inline std::string dump(const std::string &header, const std::string &entries)
{
    return header + "resource crc check pass\n" + entries + "\n";
}

inline std::string counter(int n)
{
    return "============= resource counter:" + std::to_string(n) + " =============\n";
}

inline const std::string kVersion2Line =
    "============= resource hw version:0x00000002 =============\n";

inline uint32_t crc_of(const Image &img, size_t index)
{
    return image::read_le32(img.table(index), 0);
}

// Version 1 whole in the block, version 2 as two diff records against it:
// a 1062-byte image.
inline Table two_table_v1()
{
    return Table()
        .hw_version(1)
        .mode(0)
        .pin(0, {5, 0, 0, 0xFF, 3, 0})
        .entry(&iot_board_info_v1_t::uart, 0, 0, 1);
}

inline Table two_table_v2()
{
    return Table(two_table_v1())
        .hw_version(2)
        .mode(1)
        .diff_hw_ver(1)
        .pin(0, {5, 1, 0, 0xFF, 3, 2})
        .entry(&iot_board_info_v1_t::uart, 0, 1, 2);
}

inline Image two_table_image()
{
    Image img(two_table_v1());
    img.diff(two_table_v2(), two_table_v1());
    return img;
}

// A board configuration the compiler turns into that image.
inline const std::string kTwoTableBoard = "rc_hdr\n"
                                          "    hw_ver 1\n"
                                          "    mode 0\n"
                                          "gpio\n"
                                          "    5 0 0\n"
                                          "uart\n"
                                          "    0 0 1\n"
                                          "zc\n"
                                          "    1 0 0\n"
                                          "uart\n"
                                          "    tx 5\n"
                                          "rc_hdr\n"
                                          "    hw_ver 2\n"
                                          "    mode 1\n"
                                          "    d_hw_ver 1\n"
                                          "gpio\n"
                                          "    5 1 2\n"
                                          "uart\n"
                                          "    0 1 2\n"
                                          "zc\n"
                                          "    1 0 0\n"
                                          "uart\n"
                                          "    tx 5\n";

inline const std::string kTwoTableV2Dump =
    "resource info, crc:0xbe16cccf, hw_version:0x00000002, mode:1, diff hw_ver:0x00000001, "
    "length:15, have next:0\n"
    "resource crc check pass\n"
    "pin info, index:0, gpio:5, core:1, func:0, inid:255, outid:3, purpose:2\n"
    "uart info, index:0, core:1, purpose:2\n"
    "\n";

inline const std::string kTwoTableReport =
    "open oem bin file(oem.bin) succeed\n"
    "board id:0\n"
    "module type:0\n"
    "vendor id:\n"
    "resource version:0\n"
    "find next rc, offset:1031\n"
    "differential resource table\n"
    "total of 2 resource table\n"
    "============= resource counter:0 =============\n"
    "resource info, crc:0xecf7b358, hw_version:0x00000001, mode:0, diff hw_ver:0xffffffff, "
    "length:626, have next:1\n"
    "resource crc check pass\n"
    "pin info, index:0, gpio:5, core:0, func:0, inid:255, outid:3, purpose:0\n"
    "uart info, index:0, core:0, purpose:1\n"
    "\n"
    "============= resource counter:1 =============\n" +
    kTwoTableV2Dump +
    "parse hw version:0x00000002\n"
    "match resource counter:2\n"
    "get diff deep:1, array:1, \n" +
    kVersion2Line + kTwoTableV2Dump;

// A three-table chain: version 1 in the block, version 3 whole at 1031,
// version 2 differential on version 3.
inline Table chain_v1()
{
    return two_table_v1();
}

inline Table chain_v3()
{
    return Table()
        .hw_version(3)
        .mode(0)
        .pin(0, {7, 1, 0, 0xFF, 4, 1})
        .pin(1, {8, 1, 1, 2, 0xFF, 0})
        .entry(&iot_board_info_v1_t::uart, 0, 1, 3);
}

// Version 3 with pin 1's gpio and core and uart 0's purpose changed.
inline Table chain_v2()
{
    return Table(chain_v3())
        .hw_version(2)
        .mode(1)
        .diff_hw_ver(3)
        .pin(1, {5, 0, 1, 2, 0xFF, 0})
        .entry(&iot_board_info_v1_t::uart, 0, 1, 7);
}

// Version 2's two records: pin 1's gpio and core, uart 0's purpose.
inline const std::string kChainV2Records = record(22, bytes({5, 0})) + record(389, bytes({7}));

inline Image three_table_image()
{
    Image img(chain_v1());
    img.full(chain_v3());
    img.diff(chain_v2(), kChainV2Records);
    return img;
}

inline const std::string kChainV1Entries =
    "pin info, index:0, gpio:5, core:0, func:0, inid:255, outid:3, purpose:0\n"
    "uart info, index:0, core:0, purpose:1\n";

inline const std::string kChainV3Entries =
    "pin info, index:0, gpio:7, core:1, func:0, inid:255, outid:4, purpose:1\n"
    "pin info, index:1, gpio:8, core:1, func:1, inid:2, outid:255, purpose:0\n"
    "uart info, index:0, core:1, purpose:3\n";

inline const std::string kChainV2Entries =
    "pin info, index:0, gpio:7, core:1, func:0, inid:255, outid:4, purpose:1\n"
    "pin info, index:1, gpio:5, core:0, func:1, inid:2, outid:255, purpose:0\n"
    "uart info, index:0, core:1, purpose:7\n";

// The report of the three-table image up to and including its walk.
inline std::string three_table_walk(const Image &img)
{
    return opened() + kZeroBlockLines +
           "find next rc, offset:1031\n"
           "full resource table\n"
           "find next rc, offset:1673\n"
           "differential resource table\n"
           "total of 3 resource table\n" +
           counter(0) + dump(header_line(crc_of(img, 0), 1, 0, kUnset, 626, 1), kChainV1Entries) +
           counter(1) + dump(header_line(crc_of(img, 1), 3, 0, kUnset, 626, 1), kChainV3Entries) +
           counter(2) + dump(header_line(crc_of(img, 2), 2, 1, 3, 11, 0), kChainV2Entries);
}

inline std::string three_table_report(const Image &img)
{
    return three_table_walk(img) +
           "parse hw version:0x00000002\n"
           "match resource counter:3\n"
           "get diff deep:1, array:2, \n" +
           kVersion2Line + dump(header_line(crc_of(img, 2), 2, 1, 3, 11, 0), kChainV2Entries);
}

} // namespace inspector

#endif
