// Legacy board records. The tool never reads or writes through them; they
// only give the second view of the block's resource table area.
#ifndef IOT_OEM_STRUCT_V0_H
#define IOT_OEM_STRUCT_V0_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

typedef struct _iot_pin_config_v0_t {
    uint8_t gpio;
    uint8_t io;
    uint8_t func;
    uint8_t inid;
    uint8_t outid;
    uint8_t used;
} iot_pin_cfg_v0_t;

typedef struct _iot_uart_config_v0_t {
    uint8_t port;
    uint8_t type;
    uint8_t used;
} iot_uart_cfg_v0_t;

typedef struct _iot_gpio_config_v0_t {
    uint8_t gpio;
    uint8_t type;
    uint8_t used;
} iot_gpio_cfg_v0_t;

typedef struct _iot_board_info_v0_t {
    iot_pin_cfg_v0_t pin[49];
    iot_uart_cfg_v0_t port[4];
    iot_gpio_cfg_v0_t gpio[5];
} iot_board_info_v0_t;

#pragma pack(pop)

static_assert(sizeof(iot_pin_cfg_v0_t) == 6, "v0 pin size");
static_assert(sizeof(iot_uart_cfg_v0_t) == 3, "v0 uart size");
static_assert(sizeof(iot_gpio_cfg_v0_t) == 3, "v0 gpio size");
static_assert(sizeof(iot_board_info_v0_t) == 321, "v0 board size");
static_assert(offsetof(iot_board_info_v0_t, port) == 294, "v0 port offset");
static_assert(offsetof(iot_board_info_v0_t, gpio) == 306, "v0 gpio offset");

#endif
