// Assembles oem bin images for tests from named fields: the block with its
// identity fields and first table, then the tables that follow it, stored
// whole or as diff records. Every header gets the `length`, `have_next` and
// CRC-32 a correct image would carry, and the block its check byte, unless
// a test sets a value of its own; so a malformed image reads as "this
// table, with length 700".
#ifndef IMAGE_BUILDER_H
#define IMAGE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>

#include "oem_common.h"

namespace image {

constexpr size_t kBlockLen = sizeof(iot_oem_cfg_t);                   // 1031
constexpr size_t kBlockTable = offsetof(iot_oem_cfg_t, board_cfg_v1); // 202
constexpr size_t kTableLen = sizeof(iot_board_info_v1_t);             // 642
constexpr size_t kHeaderLen = sizeof(iot_oem_rc_hdr_v1_t);            // 16
constexpr uint16_t kFullLength = uint16_t(kTableLen - kHeaderLen);    // 626
constexpr size_t kVendorAt = offsetof(iot_oem_cfg_t, misc_cfg);       // 44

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

inline uint32_t read_le32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (size_t k = 0; k < 4; k++)
        v |= uint32_t(static_cast<uint8_t>(s.at(at + k))) << (8 * k);
    return v;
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

// `complete` with each stored record's data copied in at its offset, as a
// reader rebuilds a differential table on a base.
inline std::string apply_records(std::string complete, const std::string &records)
{
    for (size_t at = 0; at + 4 <= records.size();) {
        uint16_t offset = uint16_t(uint8_t(records[at]) | uint8_t(records[at + 1]) << 8);
        uint16_t length = uint16_t(uint8_t(records[at + 2]) | uint8_t(records[at + 3]) << 8);
        complete.replace(offset, length, records, at + 4, length);
        at += 4 + size_t(length);
    }
    return complete;
}

// One record that rewrites body bytes 16.. with the base's own values: a
// differential table equal to its base that takes 4 + `data_len` bytes.
inline std::string filler_records(const Table &base, uint16_t data_len)
{
    return record(uint16_t(kHeaderLen), base.raw().substr(kHeaderLen, data_len));
}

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
        iot_board_info_v1_t rc = table.record();
        rc.hdr.length = length_value.value_or(full ? kFullLength : uint16_t(diff_data.size()));
        rc.hdr.have_next = have_next_value.value_or(followed);
        std::string out(reinterpret_cast<const char *>(&rc), kTableLen);
        uint32_t crc = crc_value.value_or(table_crc(out));
        out.replace(0, 4, reinterpret_cast<const char *>(&crc), 4);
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

} // namespace image

#endif
