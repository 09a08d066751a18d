// Resource table records: one table describes one hardware version of the
// board. Every new table starts filled with 0xFF, which marks free pin
// slots, unnamed peripheral instances and unset header fields.
#ifndef IOT_OEM_STRUCT_V1_H
#define IOT_OEM_STRUCT_V1_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

typedef struct _iot_oem_rc_hdr_v1_t {
    uint32_t crc;         // CRC-32 of table bytes 4..641
    uint32_t hw_version;  // hardware version this table describes
    uint32_t diff_hw_ver; // hw_version of the base of a differential table
    uint16_t length;      // bytes that follow the header in the image
    uint16_t mode : 2;    // 0 full, anything else differential
    uint16_t have_next : 1;
    uint16_t resv : 13;
} iot_oem_rc_hdr_v1_t;

typedef struct _iot_pin_cfg_v1_t {
    uint8_t gpio; // 0xFF marks a free slot
    uint8_t core;
    uint8_t func;
    uint8_t inid;  // matrix input number, 0xFF for none
    uint8_t outid; // matrix output number, 0xFF for none
    uint8_t purpose;
} iot_pin_cfg_v1_t;

typedef struct _iot_peripheral_cfg_v1_t {
    uint8_t core; // 0xFF for an instance no allotment line names
    uint8_t purpose;
} iot_peripheral_cfg_v1_t;

typedef struct _iot_board_info_v1_t {
    iot_oem_rc_hdr_v1_t hdr;
    iot_pin_cfg_v1_t pin[62];
    iot_peripheral_cfg_v1_t uart[8];
    iot_peripheral_cfg_v1_t pwm[12];
    iot_peripheral_cfg_v1_t adc[20];
    iot_peripheral_cfg_v1_t ledc[8];
    iot_peripheral_cfg_v1_t spi[4];
    iot_peripheral_cfg_v1_t i2c[4];
    iot_peripheral_cfg_v1_t spinlock[16];
    iot_peripheral_cfg_v1_t dma[25];
    iot_peripheral_cfg_v1_t gptimer[12];
    iot_peripheral_cfg_v1_t mailbox[6];
    iot_peripheral_cfg_v1_t wdg[3];
    uint8_t padding[18];
} iot_board_info_v1_t;

// A run of bytes of a differential table that differ from its base table.
typedef struct _iot_oem_rc_diff_v1_t {
    uint16_t offset; // offset in the complete 642-byte table
    uint16_t length; // number of data bytes that follow
    uint8_t data[];
} iot_oem_rc_diff_v1_t;

#pragma pack(pop)

static_assert(sizeof(iot_oem_rc_hdr_v1_t) == 16, "rc header size");
static_assert(offsetof(iot_oem_rc_hdr_v1_t, hw_version) == 4, "hw_version offset");
static_assert(offsetof(iot_oem_rc_hdr_v1_t, diff_hw_ver) == 8, "diff_hw_ver offset");
static_assert(offsetof(iot_oem_rc_hdr_v1_t, length) == 12, "length offset");
static_assert(sizeof(iot_pin_cfg_v1_t) == 6, "pin slot size");
static_assert(sizeof(iot_peripheral_cfg_v1_t) == 2, "peripheral entry size");
static_assert(sizeof(iot_board_info_v1_t) == 642, "resource table size");
static_assert(offsetof(iot_board_info_v1_t, pin) == 16, "pin offset");
static_assert(offsetof(iot_board_info_v1_t, uart) == 388, "uart offset");
static_assert(offsetof(iot_board_info_v1_t, pwm) == 404, "pwm offset");
static_assert(offsetof(iot_board_info_v1_t, adc) == 428, "adc offset");
static_assert(offsetof(iot_board_info_v1_t, ledc) == 468, "ledc offset");
static_assert(offsetof(iot_board_info_v1_t, spi) == 484, "spi offset");
static_assert(offsetof(iot_board_info_v1_t, i2c) == 492, "i2c offset");
static_assert(offsetof(iot_board_info_v1_t, spinlock) == 500, "spinlock offset");
static_assert(offsetof(iot_board_info_v1_t, dma) == 532, "dma offset");
static_assert(offsetof(iot_board_info_v1_t, gptimer) == 582, "gptimer offset");
static_assert(offsetof(iot_board_info_v1_t, mailbox) == 606, "mailbox offset");
static_assert(offsetof(iot_board_info_v1_t, wdg) == 618, "wdg offset");
static_assert(offsetof(iot_board_info_v1_t, padding) == 624, "padding offset");
static_assert(sizeof(iot_oem_rc_diff_v1_t) == 4, "diff record head size");

#endif
