// Bit-fields of the image records land in the bytes the image format gives.
#include <cstring>

#include <gtest/gtest.h>

#include "oem_common.h"

namespace {

// The pointer aliases the record rather than a copy, so each call sees the latest field writes.
template <typename T> const uint8_t *bytes_of(const T &record)
{
    return reinterpret_cast<const uint8_t *>(&record);
}

TEST(Records, BoardIdAndResourceVersionBits)
{
    iot_oem_cfg_t cfg;
    // Bytes that no field sets must be zero for the neighbour checks below to mean anything.
    std::memset(&cfg, 0, sizeof cfg);
    // Ten one-bits: eight fill byte 198, two spill into the bottom of byte 199.
    cfg.board_id = 1023;
    EXPECT_EQ(bytes_of(cfg)[198], 0xFF);
    EXPECT_EQ(bytes_of(cfg)[199], 0x03);
    cfg.board_cfg_ver = 63;
    EXPECT_EQ(bytes_of(cfg)[199], 0xFF);
    // 256 is bit 8 alone, so it becomes bit 0 of byte 199; version 1 starts at bit 2, giving 1 + 4
    // = 5.
    cfg.board_id = 256;
    cfg.board_cfg_ver = 1;
    EXPECT_EQ(bytes_of(cfg)[198], 0x00);
    EXPECT_EQ(bytes_of(cfg)[199], 0x05);
    EXPECT_EQ(bytes_of(cfg)[200], 0x00);
    EXPECT_EQ(bytes_of(cfg)[201], 0x00);
    EXPECT_EQ(bytes_of(cfg)[197], 0x00);
    EXPECT_EQ(bytes_of(cfg)[202], 0x00);
}

TEST(Records, ModeAndHaveNextBits)
{
    iot_board_info_v1_t rc;
    // Starting from all ones exposes a write that clears a neighbouring bit.
    std::memset(&rc, 0xFF, sizeof rc);
    EXPECT_EQ(rc.hdr.mode, 3);
    EXPECT_EQ(rc.hdr.resv, 0x1FFF);
    rc.hdr.mode = 0;
    rc.hdr.have_next = 1;
    // Mode holds bits 0-1 and have_next bit 2; the rest is resv, still set.
    EXPECT_EQ(bytes_of(rc)[14], 0xFC);
    rc.hdr.have_next = 0;
    EXPECT_EQ(bytes_of(rc)[14], 0xF8);
    rc.hdr.mode = 1;
    EXPECT_EQ(bytes_of(rc)[14], 0xF9);
    rc.hdr.have_next = 1;
    EXPECT_EQ(bytes_of(rc)[14], 0xFD);
    EXPECT_EQ(bytes_of(rc)[15], 0xFF);
    EXPECT_EQ(bytes_of(rc)[13], 0xFF);
}

TEST(Records, LittleEndianFields)
{
    iot_oem_cfg_t cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.base_cfg.module_type = 0x01020304;
    cfg.misc_cfg.vendor_id = 'A' * 256 + 'B';
    EXPECT_EQ(std::memcmp(bytes_of(cfg) + 8, "\x04\x03\x02\x01", 4), 0);
    EXPECT_EQ(bytes_of(cfg)[44], 'B');
    EXPECT_EQ(bytes_of(cfg)[45], 'A');

    // 626 is 0x0272, stored low byte first.
    cfg.board_cfg_v1.hdr.length = 626;
    cfg.board_cfg_v1.uart[0].core = 7;
    cfg.board_cfg_v1.pin[61].purpose = 9;
    EXPECT_EQ(bytes_of(cfg)[202 + 12], 0x72);
    EXPECT_EQ(bytes_of(cfg)[202 + 13], 0x02);
    EXPECT_EQ(bytes_of(cfg)[202 + 388], 7);
    // Pin entries take six bytes from offset 16, so this is byte 387, right before uart[0].core.
    EXPECT_EQ(bytes_of(cfg)[202 + 16 + 6 * 61 + 5], 9);
    // The legacy view shares the same bytes.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&cfg.board_cfg[1])[388 - 321], 7);
}

} // namespace
