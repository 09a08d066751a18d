// Builds oem bin images for tests from named fields, and reads images back
// table by table. One header for both directions, so that every test that
// writes or checks image bytes speaks the same terms.
//
// Building
//   Table t = Table().hw_version(2).mode(0)          // a fresh table is all 0xFF
//                 .pin(0, {10, 0xFF, 0, 0xFF, 1, 0xFF})  // gpio core func inid outid purpose
//                 .entry(&iot_board_info_v1_t::uart, 0, 0, 1);  // uart[0]: core 0, purpose 1
//   Table v3 = Table(t).hw_version(3).mode(1).diff_hw_ver(2);   // derive by copying
//   t.sealed(626, false)      // the 642 bytes with length, have_next and CRC-32 set
//
//   Image img(t);                       // t is the block's table
//   img.board_id(12).vendor("BA");      // block fields, as stored
//   img.full(other);                    // a table stored whole after the block
//   img.diff(v3, t);                    // stored as its diff records against t
//   img.diff(v3, record(388, bytes({1, 2})));   // ... or records given byte for byte
//   img.bytes()                         // the whole file
//
// Every header gets the `length`, `have_next` and CRC-32 of a correct image
// and the block its check byte, unless the test forces a value: a malformed
// image reads as "this table, with length 700":
//   img.diff(v3, t).length(700);        also .have_next(false), .crc(0)
//   img.first().have_next(true);        the same for the block's table
//   img.check_byte(0);
//
// Reading
//   std::vector<ChainTable> chain = read_chain(img);   // follows have_next
//   chain[1].offset, .stored (bytes in the file), .complete (rebuilt on its
//   base), .records ((offset, length) pairs), .hw_version ... header fields
//   rebuild(base_complete, stored)      // a differential table on a given base
#ifndef IMAGE_BUILDER_H
#define IMAGE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "oem_common.h"

namespace image {

constexpr size_t kBlockLen = sizeof(iot_oem_cfg_t);                   // 1031
constexpr size_t kBlockTable = offsetof(iot_oem_cfg_t, board_cfg_v1); // 202
constexpr size_t kTableLen = sizeof(iot_board_info_v1_t);             // 642
constexpr size_t kHeaderLen = sizeof(iot_oem_rc_hdr_v1_t);            // 16
constexpr uint16_t kFullLength = uint16_t(kTableLen - kHeaderLen);    // 626
constexpr size_t kVendorAt = offsetof(iot_oem_cfg_t, misc_cfg);       // 44
constexpr uint32_t kUnset = 0xFFFFFFFF; // a 32-bit header field nothing set

// Table offset of pin slot n.
constexpr size_t pin_at(size_t n)
{
    return offsetof(iot_board_info_v1_t, pin) + sizeof(iot_pin_cfg_v1_t) * n;
}

// ------------------------------------------------------------------ bytes

inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

inline std::string le16(uint16_t v)
{
    return bytes({v & 0xFF, v >> 8});
}

inline std::string le32(uint32_t v)
{
    return bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}

inline uint16_t read_le16(const std::string &s, size_t at)
{
    return uint16_t(uint8_t(s.at(at)) | uint8_t(s.at(at + 1)) << 8);
}

inline uint32_t read_le32(const std::string &s, size_t at)
{
    return uint32_t(read_le16(s, at)) | uint32_t(read_le16(s, at + 2)) << 16;
}

// CRC-32 of a resource table as its header stores it: bytes 4..641.
inline uint32_t table_crc(const std::string &table)
{
    return iot_getcrc32(reinterpret_cast<const uint8_t *>(table.data()) + 4,
                        uint32_t(kTableLen - 4));
}

// One diff record as stored: offset, length, then the data bytes.
inline std::string record(uint16_t offset, const std::string &data)
{
    return le16(offset) + le16(uint16_t(data.size())) + data;
}

// A record head alone, for records whose data does not match their length.
inline std::string record_head(uint16_t offset, uint16_t length)
{
    return le16(offset) + le16(length);
}

// ------------------------------------------------------------------ tables

// One complete resource table; a fresh one is all 0xFF, like a table the
// compiler opens. Copy a table to derive another from it.
class Table {
  public:
    Table() { std::memset(&rc_, 0xFF, sizeof rc_); }

    Table &hw_version(uint32_t v)
    {
        rc_.hdr.hw_version = v;
        return *this;
    }
    Table &diff_hw_ver(uint32_t v)
    {
        rc_.hdr.diff_hw_ver = v;
        return *this;
    }
    Table &mode(unsigned m)
    {
        rc_.hdr.mode = m & 3;
        return *this;
    }

    Table &pin(size_t index, iot_pin_cfg_v1_t slot)
    {
        rc_.pin[index] = slot;
        return *this;
    }

    // Instance `index` of a peripheral array: entry(&iot_board_info_v1_t::uart, 0, core, purpose).
    template <size_t N>
    Table &entry(iot_peripheral_cfg_v1_t (iot_board_info_v1_t::*array)[N], size_t index,
                 uint8_t core, uint8_t purpose)
    {
        (rc_.*array)[index] = iot_peripheral_cfg_v1_t{core, purpose};
        return *this;
    }

    // Raw bytes at a table offset (header included).
    Table &put(size_t offset, const std::string &values)
    {
        std::memcpy(reinterpret_cast<uint8_t *>(&rc_) + offset, values.data(), values.size());
        return *this;
    }

    const iot_board_info_v1_t &record() const { return rc_; }
    std::string raw() const { return std::string(reinterpret_cast<const char *>(&rc_), kTableLen); }

    // The table with its final header, as the merge seals it: `length` and
    // `have_next` set, then the CRC-32 computed over the result.
    std::string sealed(uint16_t length, bool have_next) const
    {
        iot_board_info_v1_t rc = rc_;
        rc.hdr.length = length;
        rc.hdr.have_next = have_next;
        std::string out(reinterpret_cast<const char *>(&rc), kTableLen);
        return out.replace(0, 4, le32(table_crc(out)));
    }

  private:
    iot_board_info_v1_t rc_;
};

// The diff records of `table` against `base`, as the image stores them: a
// run of differing body bytes absorbs gaps of up to 3 equal bytes.
inline std::string diff_records(const Table &table, const Table &base)
{
    const std::string cur = table.raw(), old = base.raw();
    std::string out;
    size_t at = kHeaderLen;
    while (at < kTableLen) {
        if (cur[at] == old[at]) {
            at++;
            continue;
        }
        size_t last = at;
        for (size_t j = last + 1; j < kTableLen && j - last <= 4; j++)
            if (cur[j] != old[j])
                last = j;
        out += record(uint16_t(at), cur.substr(at, last + 1 - at));
        at = last + 1;
    }
    return out;
}

// One record that rewrites body bytes 16.. with the base's own values: a
// differential table equal to its base that takes 4 + `data_len` bytes.
inline std::string filler_records(const Table &base, uint16_t data_len)
{
    return record(uint16_t(kHeaderLen), base.raw().substr(kHeaderLen, data_len));
}

// ------------------------------------------------------------------ images

// A table as the image stores it, with the header values a test forces.
struct Stored {
    Table table;
    bool full = true;
    std::string diff_data; // differential tables: the records as stored
    std::optional<uint16_t> length_value;
    std::optional<bool> have_next_value;
    std::optional<uint32_t> crc_value;

    Stored &length(uint16_t v)
    {
        length_value = v;
        return *this;
    }
    Stored &have_next(bool v)
    {
        have_next_value = v;
        return *this;
    }
    Stored &crc(uint32_t v)
    {
        crc_value = v;
        return *this;
    }

    // The complete table with its final header: `length` 626 for a full
    // table or the size of the records, `have_next` as its place in the
    // chain says, then the CRC-32 over the result.
    std::string sealed(bool followed) const
    {
        std::string out =
            table.sealed(length_value.value_or(full ? kFullLength : uint16_t(diff_data.size())),
                         have_next_value.value_or(followed));
        if (crc_value)
            out.replace(0, 4, le32(*crc_value));
        return out;
    }

    // What follows the block for this table.
    std::string stored_bytes(bool followed) const
    {
        std::string complete = sealed(followed);
        return full ? complete : complete.substr(0, kHeaderLen) + diff_data;
    }
};

class Image {
  public:
    explicit Image(const Table &first)
    {
        std::memset(&block_, 0, sizeof block_);
        first_.table = first;
    }

    Image &board_id(uint16_t v)
    {
        block_.board_id = v & 0x3FF;
        return *this;
    }
    Image &resource_version(uint8_t v)
    {
        block_.board_cfg_ver = v & 0x3F;
        return *this;
    }
    Image &module_type(uint32_t v)
    {
        block_.base_cfg.module_type = v;
        return *this;
    }
    // The vendor code as stored: second character first.
    Image &vendor(const std::string &text) { return block_bytes(kVendorAt, text); }
    Image &check_byte(uint8_t v)
    {
        check_byte_ = v;
        return *this;
    }

    // Raw bytes at a block offset, for fields the named setters do not reach.
    Image &block_bytes(size_t offset, const std::string &values)
    {
        std::memcpy(reinterpret_cast<uint8_t *>(&block_) + offset, values.data(), values.size());
        return *this;
    }

    // The block's table, for header values a test forces on it.
    Stored &first() { return first_; }

    Stored &full(const Table &table)
    {
        chain_.push_back(Stored{table, true, std::string(), {}, {}, {}});
        return chain_.back();
    }

    // A differential table, its records computed against `base`.
    Stored &diff(const Table &table, const Table &base)
    {
        return diff(table, diff_records(table, base));
    }

    // A differential table with the stored records given byte for byte.
    Stored &diff(const Table &table, const std::string &records)
    {
        chain_.push_back(Stored{table, false, records, {}, {}, {}});
        return chain_.back();
    }

    // Table `index` complete and sealed: 0 is the block's, 1.. follow it.
    std::string table(size_t index) const
    {
        if (index == 0)
            return first_.sealed(!chain_.empty());
        return chain_.at(index - 1).sealed(index < chain_.size());
    }

    // The bytes table `index` (1..) occupies after the block.
    std::string stored(size_t index) const
    {
        return chain_.at(index - 1).stored_bytes(index < chain_.size());
    }

    std::string bytes() const
    {
        iot_oem_cfg_t block = block_;
        std::string first = table(0);
        std::memcpy(&block.board_cfg_v1, first.data(), kTableLen);
        const uint8_t *raw = reinterpret_cast<const uint8_t *>(&block);
        block.base_cfg.oem_crc = check_byte_.value_or(iot_getcrc8(raw + 1, kBlockLen - 1));
        std::string out(reinterpret_cast<const char *>(&block), kBlockLen);
        for (size_t i = 1; i <= chain_.size(); i++)
            out += stored(i);
        return out;
    }

  private:
    iot_oem_cfg_t block_;
    std::optional<uint8_t> check_byte_;
    Stored first_;
    std::deque<Stored> chain_; // a deque keeps handed-out references valid
};

// ----------------------------------------------------------------- reading

// (offset, length) of each diff record, in stored order.
using Records = std::vector<std::pair<size_t, size_t>>;

// `stored` (a header and its diff records) rebuilt on the complete table
// `base`: the stored header, the base's body, each record's data at its
// offset.
inline std::string rebuild(const std::string &base, const std::string &stored)
{
    std::string table = base;
    table.replace(0, kHeaderLen, stored, 0, kHeaderLen);
    for (size_t at = kHeaderLen; at + 4 <= stored.size();) {
        size_t offset = read_le16(stored, at), length = read_le16(stored, at + 2);
        table.replace(offset, length, stored, at + 4, length);
        at += 4 + length;
    }
    return table;
}

inline Records records_of(const std::string &stored)
{
    Records records;
    for (size_t at = kHeaderLen; at + 4 <= stored.size(); at += 4 + read_le16(stored, at + 2))
        records.emplace_back(read_le16(stored, at), read_le16(stored, at + 2));
    return records;
}

// One table of an image as a reader finds it.
struct ChainTable {
    size_t offset = 0;    // file offset of its header; 202 for the block's table
    std::string stored;   // its bytes in the file: 642, or the header and records
    std::string complete; // all 642 bytes; a differential table rebuilt on its base
    Records records;      // a differential table's records
    uint32_t crc = 0, hw_version = 0, diff_hw_ver = 0;
    uint16_t length = 0;
    unsigned mode = 0;
    bool have_next = false;

    bool full() const { return mode == 0; }
    size_t end() const { return offset + stored.size(); } // file offset after it
};

// The tables of an image in chain order: the block's table, then one more
// for every set `have_next`, a full table taking 642 bytes and a
// differential one its header and `length` bytes. A differential table is
// rebuilt on the first earlier table of its base version; `complete` stays
// empty when there is none. Throws when a table runs past the image's end.
inline std::vector<ChainTable> read_chain(const std::string &img)
{
    std::vector<ChainTable> chain;
    size_t at = kBlockTable;
    for (;;) {
        if (at + kHeaderLen > img.size())
            throw std::out_of_range("image ends inside the header of table " +
                                    std::to_string(chain.size()));
        ChainTable t;
        t.offset = at;
        t.crc = read_le32(img, at);
        t.hw_version = read_le32(img, at + 4);
        t.diff_hw_ver = read_le32(img, at + 8);
        t.length = read_le16(img, at + 12);
        t.mode = uint8_t(img[at + 14]) & 3;
        t.have_next = (uint8_t(img[at + 14]) & 4) != 0;
        bool whole = chain.empty() || t.full();
        size_t size = whole ? kTableLen : kHeaderLen + t.length;
        if (at + size > img.size())
            throw std::out_of_range("image ends inside table " + std::to_string(chain.size()));
        t.stored = img.substr(at, size);
        if (whole) {
            t.complete = t.stored;
        } else {
            t.records = records_of(t.stored);
            for (const ChainTable &base : chain)
                if (base.hw_version == t.diff_hw_ver) {
                    if (!base.complete.empty())
                        t.complete = rebuild(base.complete, t.stored);
                    break;
                }
        }
        at = chain.empty() ? kBlockLen : at + size;
        chain.push_back(t);
        if (!chain.back().have_next)
            return chain;
    }
}

} // namespace image

#endif
