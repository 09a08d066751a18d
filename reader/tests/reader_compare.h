// Holds the C reader to the tool's image model on the same bytes: the
// check of the whole image against the block check, the chain walk and the
// first CRC-32 failure; the table of each hardware version against the
// device view, byte for byte, and its CRC-32 check against the view's. Used
// by the in-process equality test and by the fuzz target.
#ifndef READER_COMPARE_H
#define READER_COMPARE_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oem_image.h"
#include "oem_reader.h"

namespace reader_compare {

// The reader's code for each error of the image model.
struct CodePair {
    uint8_t image;
    int reader;
};
inline constexpr CodePair kCodes[] = {
    {IMAGE_OK, OEM_OK},
    {IMAGE_BLOCK_CHECK, OEM_ERR_BLOCK_CHECK},
    {IMAGE_TOO_MANY_TABLES, OEM_ERR_TOO_MANY_TABLES},
    {IMAGE_OUT_OF_RANGE, OEM_ERR_RANGE},
    {IMAGE_NO_BASE, OEM_ERR_NO_BASE},
    {IMAGE_DIFF_LENGTH, OEM_ERR_DIFF_LENGTH},
    {IMAGE_RECORD_RANGE, OEM_ERR_RECORD},
    {IMAGE_TABLE_CRC, OEM_ERR_TABLE_CRC},
    {IMAGE_NO_VERSION, OEM_ERR_NO_VERSION},
};

inline int reader_code(uint8_t image_code)
{
    for (const CodePair &c : kCodes)
        if (c.image == image_code)
            return c.reader;
    return 1; // no reader code: never equal to one
}

// What the codes of one image were, for a test to see what a set of
// images covered.
struct Seen {
    std::set<int> check;
    std::set<int> find;
};

// The file as the tool reads it: its first 4096 bytes, zero behind its end.
inline std::vector<uint8_t> tool_view(const uint8_t *bytes, size_t size)
{
    std::vector<uint8_t> padded(IMAGE_BUF_SIZE, 0);
    std::memcpy(padded.data(), bytes, size < IMAGE_BUF_SIZE ? size : IMAGE_BUF_SIZE);
    return padded;
}

inline std::string mismatch(const char *what, uint32_t version, int tool, int reader)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s, hw version 0x%08x: tool %d (%s), reader %d (%s)", what,
                  (unsigned)version, tool, oem_strerror(tool), reader, oem_strerror(reader));
    return text;
}

// Every hardware version a table of the image carries, as the walk
// rebuilt it or as a header after the block stores it, and one that none
// carries.
inline std::vector<uint32_t> versions_of(const std::vector<uint8_t> &padded,
                                         const image_chain_t &chain)
{
    std::set<uint32_t> found;
    // Packed fields go through a copy: a reference to one may be misaligned.
    for (uint32_t i = 0; i < chain.count; i++)
        found.insert(uint32_t(chain.table[i].rc.hdr.hw_version));
    for (uint32_t at = IMAGE_BLOCK_LEN; at + IMAGE_HDR_LEN <= IMAGE_BUF_SIZE;) {
        iot_oem_rc_hdr_v1_t hdr;
        std::memcpy(&hdr, padded.data() + at, sizeof hdr);
        found.insert(uint32_t(hdr.hw_version));
        at += IMAGE_HDR_LEN + uint32_t(hdr.length);
    }
    uint32_t lacking = 0xA5A5A5A5;
    while (found.count(lacking))
        lacking++;
    std::vector<uint32_t> out(found.begin(), found.end());
    out.push_back(lacking);
    return out;
}

inline int tool_check(const std::vector<uint8_t> &padded, const image_chain_t &chain)
{
    image_error_t block = image_check_block(padded.data());
    if (block.code != IMAGE_OK)
        return reader_code(block.code);
    if (chain.error.code != IMAGE_OK)
        return reader_code(chain.error.code);
    return image_first_crc_error(&chain) >= 0 ? OEM_ERR_TABLE_CRC : OEM_OK;
}

// A short buffer may only turn a result into OEM_ERR_TRUNCATED.
inline bool same_or_truncated(int full, int shortened)
{
    return shortened == full || shortened == OEM_ERR_TRUNCATED;
}

inline std::string compare_versions(const uint8_t *bytes, size_t size,
                                    const std::vector<uint8_t> &padded,
                                    const image_chain_t &chain, Seen *seen)
{
    auto view = std::make_unique<image_view_t>();
    for (uint32_t v : versions_of(padded, chain)) {
        image_device_view(padded.data(), v, view.get());
        int tool = reader_code(view->error.code);
        uint8_t table[OEM_TABLE_SIZE];
        int got = oem_find_table(padded.data(), padded.size(), v, table);
        if (seen)
            seen->find.insert(got);
        if (got != tool)
            return mismatch("find", v, tool, got);
        uint8_t short_table[OEM_TABLE_SIZE];
        int short_got = oem_find_table(bytes, size, v, short_table);
        if (!same_or_truncated(got, short_got))
            return mismatch("find in the file's own size", v, got, short_got);
        if (got != OEM_OK)
            continue;
        if (std::memcmp(table, &view->rc, OEM_TABLE_SIZE) != 0)
            return mismatch("table bytes", v, 0, 0);
        if (short_got == OEM_OK && std::memcmp(short_table, table, OEM_TABLE_SIZE) != 0)
            return mismatch("table bytes in the file's own size", v, 0, 0);
        int crc = view->crc == view->rc.hdr.crc ? OEM_OK : OEM_ERR_TABLE_CRC;
        if (oem_check_table(table) != crc)
            return mismatch("table crc", v, crc, oem_check_table(table));
    }
    return std::string();
}

// Empty when the reader agrees with the tool on the file `bytes[0..size)`,
// else what differs.
inline std::string compare_with_tool(const uint8_t *bytes, size_t size, Seen *seen = nullptr)
{
    std::vector<uint8_t> padded = tool_view(bytes, size);
    auto chain = std::make_unique<image_chain_t>();
    image_walk(padded.data(), chain.get());
    int tool = tool_check(padded, *chain);
    int got = oem_check_image(padded.data(), padded.size());
    if (seen)
        seen->check.insert(got);
    if (got != tool)
        return mismatch("check", 0, tool, got);
    int short_got = oem_check_image(bytes, size);
    if (!same_or_truncated(got, short_got))
        return mismatch("check in the file's own size", 0, got, short_got);
    return compare_versions(bytes, size, padded, *chain, seen);
}

// Gives every table the walk reads the CRC-32 of its complete bytes, then
// the block its check byte, so that the bytes reach past both checks.
inline void reseal(uint8_t *image, size_t size)
{
    std::vector<uint8_t> padded = tool_view(image, size);
    auto chain = std::make_unique<image_chain_t>();
    image_walk(padded.data(), chain.get());
    for (uint32_t k = 0; k < chain->count; k++) {
        uint32_t at = chain->table[k].offset;
        if (at + 4 <= size)
            std::memcpy(image + at, &chain->table[k].crc, 4);
    }
    if (size >= IMAGE_BLOCK_LEN)
        image[0] = image_block_check(reinterpret_cast<const iot_oem_cfg_t *>(image));
}

} // namespace reader_compare

#endif
