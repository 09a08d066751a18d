// Base configuration and hardware version records of the OEM configuration
// block. All records are packed and laid out byte for byte as in the image.
#ifndef IOT_OEM_API_H
#define IOT_OEM_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "oem_tool lays out little-endian images in memory and needs a little-endian target"
#endif

#pragma pack(push, 1)

typedef struct _iot_oem_base_cfg {
    uint8_t oem_crc; // check byte over block bytes 1..1030
    uint8_t oem_valid;
    uint8_t module_mac[6];
    uint32_t module_type;
    uint8_t iotapp_mode;
    uint8_t host_port;
    uint8_t dev_id[11];
    uint8_t user_type;
    uint8_t base_dummy[18];
} iot_oem_base_cfg_t;

typedef struct _iot_oem_hw_ver_info {
    uint8_t module_version[2];
    uint8_t module_version_day;
    uint8_t module_version_month;
    uint8_t module_version_year;
    uint8_t chip_ver[4];
    uint8_t chip_day;
    uint8_t chip_month;
    uint8_t chip_year;
} iot_oem_hw_ver_info_t;

#pragma pack(pop)

static_assert(sizeof(iot_oem_base_cfg_t) == 44, "base config size");
static_assert(sizeof(iot_oem_hw_ver_info_t) == 12, "hw version info size");
static_assert(offsetof(iot_oem_hw_ver_info_t, module_version_day) == 2,
              "module_version_day offset");
static_assert(offsetof(iot_oem_hw_ver_info_t, chip_ver) == 5, "chip_ver offset");
static_assert(offsetof(iot_oem_hw_ver_info_t, chip_day) == 9, "chip_day offset");
static_assert(offsetof(iot_oem_hw_ver_info_t, chip_year) == 11, "chip_year offset");

#endif
