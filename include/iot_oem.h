// The OEM configuration block: the fixed 1031-byte record that opens every
// oem bin file. Fields the tool does not set stay zero.
#ifndef IOT_OEM_H
#define IOT_OEM_H

#include <stddef.h>
#include <stdint.h>

#include "iot_oem_api.h"
#include "iot_oem_struct_v0.h"
#include "iot_oem_struct_v1.h"

#pragma pack(push, 1)

// Named fields fill the first 48 bytes and misc_dummy the other 106, so a new field has to be
// taken out of misc_dummy to keep the record at 154.
typedef struct _iot_misc_info_t {
    // Stored little-endian, so the image holds the second character first: "AB" is 0x4142 and lies
    // as 42 41.
    uint16_t vendor_id; // first vendor character in the high byte
    uint8_t chip_mmid[24];
    uint16_t chip_code;
    uint8_t sec_type;
    // Packing puts this at odd offset 29; access it through the struct, since a plain uint16_t
    // pointer to it would be misaligned.
    uint16_t passcode;
    iot_oem_hw_ver_info_t hw_ver_info;
    uint32_t cert_baund;
    uint8_t chip_type;
    uint8_t misc_dummy[106];
} iot_oem_misc_cfg_t;

typedef struct _iot_oem_ip_info {
    uint8_t ip_enable;
    uint8_t ip_ver;
    uint8_t ip4_method;
    uint8_t ipv4[4];
    uint8_t ipv4_mask[4];
    uint16_t ipv4_port;
} iot_oem_ip_info_t;

typedef struct _iot_cus_cfg_t {
    int16_t start_charge_thr_volt;
    int16_t stop_charge_thr_volt;
    uint8_t padding[60];
} iot_cus_cfg_t;

typedef struct _iot_oem_pad_cfg_t {
    uint8_t padding[110];
} iot_oem_pad_cfg_t;

// The parts add up without gaps: 44 + 154 + 4 + 642 + 13 + 64 + 110 = 1031. The check byte in
// base_cfg covers all bytes after itself, the first table included, so it has to be computed last,
// after that table's CRC-32.
typedef struct _iot_oem_cfg {
    iot_oem_base_cfg_t base_cfg;
    iot_oem_misc_cfg_t misc_cfg;
    // These three bit-fields share the 32-bit word at offset 198, filled from the low bit up:
    // board_id 5 with board_cfg_ver 1 gives 0x405. Values above 1023 or 63 lose their high bits
    // when assigned.
    uint32_t board_id : 10;
    uint32_t board_cfg_ver : 6;
    uint32_t board_cfg_resv : 16;
    // Both views cover the same 642 bytes (2 * 321), so a write through one changes the other.
    union {
        iot_board_info_v0_t board_cfg[2];
        iot_board_info_v1_t board_cfg_v1; // the first resource table
    };
    iot_oem_ip_info_t ip_info;
    iot_cus_cfg_t cus_cfg;
    iot_oem_pad_cfg_t pad_cfg;
} iot_oem_cfg_t;

#pragma pack(pop)

// Sizes alone would miss two fields of equal width changing places, hence the offset checks beside
// them.
static_assert(sizeof(iot_oem_misc_cfg_t) == 154, "misc config size");
static_assert(offsetof(iot_oem_misc_cfg_t, chip_mmid) == 2, "chip_mmid offset");
static_assert(offsetof(iot_oem_misc_cfg_t, chip_code) == 26, "chip_code offset");
static_assert(offsetof(iot_oem_misc_cfg_t, sec_type) == 28, "sec_type offset");
static_assert(offsetof(iot_oem_misc_cfg_t, passcode) == 29, "passcode offset");
static_assert(offsetof(iot_oem_misc_cfg_t, hw_ver_info) == 31, "hw_ver_info offset");
static_assert(offsetof(iot_oem_misc_cfg_t, cert_baund) == 43, "cert_baund offset");
static_assert(offsetof(iot_oem_misc_cfg_t, chip_type) == 47, "chip_type offset");
static_assert(offsetof(iot_oem_misc_cfg_t, misc_dummy) == 48, "misc_dummy offset");
static_assert(sizeof(iot_oem_ip_info_t) == 13, "ip info size");
static_assert(offsetof(iot_oem_ip_info_t, ipv4) == 3, "ipv4 offset");
static_assert(offsetof(iot_oem_ip_info_t, ipv4_mask) == 7, "ipv4_mask offset");
static_assert(offsetof(iot_oem_ip_info_t, ipv4_port) == 11, "ipv4_port offset");
static_assert(sizeof(iot_cus_cfg_t) == 64, "customer config size");
static_assert(offsetof(iot_cus_cfg_t, padding) == 4, "customer padding offset");
static_assert(sizeof(iot_oem_pad_cfg_t) == 110, "pad config size");
static_assert(sizeof(iot_oem_cfg_t) == 1031, "OEM configuration block size");
static_assert(offsetof(iot_oem_cfg_t, misc_cfg) == 44, "misc_cfg offset");
static_assert(offsetof(iot_oem_cfg_t, board_cfg_v1) == 202, "resource table offset");
static_assert(offsetof(iot_oem_cfg_t, board_cfg) == 202, "legacy board offset");
static_assert(offsetof(iot_oem_cfg_t, ip_info) == 844, "ip_info offset");
static_assert(offsetof(iot_oem_cfg_t, cus_cfg) == 857, "cus_cfg offset");
static_assert(offsetof(iot_oem_cfg_t, pad_cfg) == 921, "pad_cfg offset");
// Counted from the start of the block; the offsets below are relative to base_cfg, which gives the
// same numbers because it sits at 0.
static_assert(offsetof(iot_oem_cfg_t, base_cfg) + offsetof(iot_oem_base_cfg_t, module_type) == 8,
              "module_type offset");
static_assert(offsetof(iot_oem_base_cfg_t, iotapp_mode) == 12, "iotapp_mode offset");
static_assert(offsetof(iot_oem_base_cfg_t, dev_id) == 14, "dev_id offset");
static_assert(offsetof(iot_oem_base_cfg_t, user_type) == 25, "user_type offset");
static_assert(offsetof(iot_oem_base_cfg_t, base_dummy) == 26, "base_dummy offset");

#endif
