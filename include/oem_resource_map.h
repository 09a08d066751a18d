// The resource map: what a board configuration can say about a resource
// table, as constant data. Per category its keyword, where its entries live
// in the table, how many there are and the highest device number an
// allotment may name; per signal word its category, the matrix input and
// output number of each device number, and the names of those numbers.
// The compiler maps words to numbers through it, the reports map numbers
// back to words and names.
#ifndef OEM_RESOURCE_MAP_H
#define OEM_RESOURCE_MAP_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "gpio_mtx_sig.h"
#include "iot_oem_struct_v1.h"

#define NO_MATRIX_SIGNAL 0xFF

typedef enum {
    CATEGORY_GENERAL = 0,
    CATEGORY_RC_HDR,
    CATEGORY_GPIO,
    CATEGORY_UART,
    CATEGORY_PWM,
    CATEGORY_ADC,
    CATEGORY_LEDC,
    CATEGORY_SPI,
    CATEGORY_I2C,
    CATEGORY_SPINLOCK,
    CATEGORY_DMA,
    CATEGORY_GPTIMER,
    CATEGORY_MAILBOX,
    CATEGORY_WDG,
    CATEGORY_ZC,
    CATEGORY_PA,
    CATEGORY_MAX = 255
} category_type_t;

#define CATEGORY_COUNT 16

// The keys of general and rc_hdr lines, in the order of the key table.
typedef enum {
    KEY_BID = 0, KEY_MID, KEY_VID, KEY_FVER, KEY_HW_VER, KEY_MODE, KEY_D_HW_VER, KEY_COUNT
} config_key_t;

// How a key's value is read: a decimal number cut to the field's width;
// two characters; a decimal number of which any other than 0 reads as 1;
// a decimal or 0x-hexadecimal version number of 32 bits.
typedef enum { KEY_DECIMAL = 0, KEY_CHARACTERS, KEY_FLAG, KEY_VERSION } key_form_t;

typedef struct _config_key_map_t {
    const char *word;
    uint8_t category;  // CATEGORY_GENERAL or CATEGORY_RC_HDR
    uint8_t form;      // key_form_t
    uint8_t bits;      // width of the field it sets
    uint32_t highest;  // highest value the field holds
    const char *field; // the field it sets, as the records name it
    const char *takes; // what a line may give, in a message
} config_key_map_t;

inline constexpr config_key_map_t oem_key_map[KEY_COUNT] = {
    {"bid", CATEGORY_GENERAL, KEY_DECIMAL, 10, 1023, "board_id", "a decimal number from 0 to 1023"},
    {"mid", CATEGORY_GENERAL, KEY_DECIMAL, 32, 0xFFFFFFFFu, "base_cfg.module_type",
     "a decimal number from 0 to 4294967295"},
    {"vid", CATEGORY_GENERAL, KEY_CHARACTERS, 16, 0xFFFF, "misc_cfg.vendor_id", "two characters"},
    {"fver", CATEGORY_GENERAL, KEY_DECIMAL, 6, 63, "board_cfg_ver", "a decimal number from 0 to 63"},
    {"hw_ver", CATEGORY_RC_HDR, KEY_VERSION, 32, 0xFFFFFFFFu, "hdr.hw_version",
     "a decimal or 0x-hexadecimal number of 32 bits"},
    {"mode", CATEGORY_RC_HDR, KEY_FLAG, 8, 1, "hdr.mode", "0 or 1"},
    {"d_hw_ver", CATEGORY_RC_HDR, KEY_VERSION, 32, 0xFFFFFFFFu, "hdr.diff_hw_ver",
     "a decimal or 0x-hexadecimal number of 32 bits"},
};

// The key a word names under a category, -1 for a word that is none
// (which the compiler ignores).
inline int resource_key_of_word(const char *word, uint8_t category)
{
    for (int k = 0; k < KEY_COUNT; k++)
        if (oem_key_map[k].category == category && word[0] == oem_key_map[k].word[0] &&
            strcmp(word, oem_key_map[k].word) == 0)
            return k;
    return -1;
}

// The vendor code as `vid` writes it: the first character is the number's
// high byte (block byte 45), the second its low byte; a zero byte ends the
// code. Returns its length, 0 to 2.
inline size_t resource_vendor_code(uint16_t vendor_id, uint8_t code[2])
{
    code[0] = (uint8_t)(vendor_id >> 8);
    code[1] = (uint8_t)(vendor_id & 0xFF);
    return code[0] == 0 ? 0 : code[1] == 0 ? 1 : 2;
}

// A value cut to the key's field, as the compiler stores it.
inline uint32_t resource_key_cut(int key, uint64_t value)
{
    return (uint32_t)(value & (oem_key_map[key].bits >= 32 ? 0xFFFFFFFFu
                                                           : (1u << oem_key_map[key].bits) - 1));
}

// Names of the categories in messages; only rc_hdr's differs from its keyword.
extern const char *const g_category_string[CATEGORY_COUNT];

typedef struct _category_map_t {
    const char *keyword;     // the word of the category line
    uint16_t entries_offset; // first entry in the table, 0 for none
    uint8_t entries;         // entries in the table (pin slots for gpio)
    uint8_t highest_device;  // largest device number an allotment may name
} category_map_t;

inline constexpr category_map_t oem_category_map[CATEGORY_COUNT] = {
    {"general", 0, 0, 255},
    {"rc_hdr", 0, 0, 255},
    // The device number is the GPIO number; the slot search bounds the pins.
    {"gpio", offsetof(iot_board_info_v1_t, pin), 62, 127},
    {"uart", offsetof(iot_board_info_v1_t, uart), 8, 7},
    {"pwm", offsetof(iot_board_info_v1_t, pwm), 12, 11},
    {"adc", offsetof(iot_board_info_v1_t, adc), 20, 19},
    {"ledc", offsetof(iot_board_info_v1_t, ledc), 8, 7},
    {"spi", offsetof(iot_board_info_v1_t, spi), 4, 3},
    {"i2c", offsetof(iot_board_info_v1_t, i2c), 4, 3},
    {"spinlock", offsetof(iot_board_info_v1_t, spinlock), 16, 15},
    {"dma", offsetof(iot_board_info_v1_t, dma), 25, 24},
    {"gptimer", offsetof(iot_board_info_v1_t, gptimer), 12, 11},
    {"mailbox", offsetof(iot_board_info_v1_t, mailbox), 6, 5},
    {"wdg", offsetof(iot_board_info_v1_t, wdg), 3, 2},
    // Instances that only carry signals: their allotments store nothing.
    {"zc", 0, 0, 2},
    {"pa", 0, 0, 2},
};

// The categories whose entries are (core, purpose) pairs, in table order.
#define CATEGORY_FIRST_ENTRIES CATEGORY_UART
#define CATEGORY_LAST_ENTRIES CATEGORY_WDG

typedef enum {
    SIGNAL_UART_TX = 0,
    SIGNAL_UART_RX,
    SIGNAL_UART_RTS,
    SIGNAL_UART_CTS,
    SIGNAL_SPI_CS,
    SIGNAL_SPI_CLK,
    SIGNAL_SPI_MISO,
    SIGNAL_SPI_MOSI,
    SIGNAL_I2C_SDA,
    SIGNAL_I2C_SCL,
    SIGNAL_PWM_A_OUT,
    SIGNAL_PWM_B_OUT,
    SIGNAL_LEDC_OUT,
    SIGNAL_ZC_UP,
    SIGNAL_ZC_DOWN,
    SIGNAL_PA_TX_EN,
    SIGNAL_PA_RX_EN,
    SIGNAL_PA_GAIN,
    SIGNAL_MAX = 255
} _peripheral_signal_type_t;

#define SIGNAL_COUNT 18
#define SIGNAL_DEVICES 16 // device numbers a signal word can have a number for

typedef struct _signal_map_t {
    const char *word; // the whole word, or the prefix a device number follows
    uint8_t category;
    uint8_t prefixed; // the device number is written after the word
    // Matrix numbers by device number; NO_MATRIX_SIGNAL where there is none.
    uint8_t inid[SIGNAL_DEVICES];
    uint8_t outid[SIGNAL_DEVICES];
} signal_map_t;

#define N_ NO_MATRIX_SIGNAL
#define NONE4_ N_, N_, N_, N_
#define NONE8_ NONE4_, NONE4_
#define NONE16_ NONE8_, NONE8_

// Indexed by signal type; also the order in which a pin line's word is
// tried: the whole words first, then the prefixes.
inline constexpr signal_map_t oem_signal_map[SIGNAL_COUNT] = {
    {"tx", CATEGORY_UART, 0, {NONE16_},
     {GPIO_MTX_UART0_TXD_OUT, GPIO_MTX_UART1_TXD_OUT, GPIO_MTX_UART2_TXD_OUT,
      GPIO_MTX_UART3_TXD_OUT, GPIO_MTX_UART4_TXD_OUT, GPIO_MTX_UART5_TXD_OUT,
      GPIO_MTX_UART6_TXD_OUT, GPIO_MTX_UART7_TXD_OUT, NONE8_}},
    {"rx", CATEGORY_UART, 0,
     {GPIO_MTX_UART0_RXD_IN, GPIO_MTX_UART1_RXD_IN, GPIO_MTX_UART2_RXD_IN, GPIO_MTX_UART3_RXD_IN,
      GPIO_MTX_UART4_RXD_IN, GPIO_MTX_UART5_RXD_IN, GPIO_MTX_UART6_RXD_IN, GPIO_MTX_UART7_RXD_IN,
      NONE8_},
     {NONE16_}},
    {"rts", CATEGORY_UART, 0, {NONE16_},
     {GPIO_MTX_UART0_RTS_OUT, GPIO_MTX_UART1_RTS_OUT, GPIO_MTX_UART2_RTS_OUT,
      GPIO_MTX_UART3_RTS_OUT, GPIO_MTX_UART4_RTS_OUT, GPIO_MTX_UART5_RTS_OUT,
      GPIO_MTX_UART6_RTS_OUT, GPIO_MTX_UART7_RTS_OUT, NONE8_}},
    {"cts", CATEGORY_UART, 0,
     {GPIO_MTX_UART0_CTS_IN, GPIO_MTX_UART1_CTS_IN, GPIO_MTX_UART2_CTS_IN, GPIO_MTX_UART3_CTS_IN,
      GPIO_MTX_UART4_CTS_IN, GPIO_MTX_UART5_CTS_IN, GPIO_MTX_UART6_CTS_IN, GPIO_MTX_UART7_CTS_IN,
      NONE8_},
     {NONE16_}},
    {"cs", CATEGORY_SPI, 0, {NONE16_},
     {GPIO_MTX_SPI_M0_CS_OUT, GPIO_MTX_SPI_M1_CS_OUT, GPIO_MTX_SPI_M2_CS_OUT,
      GPIO_MTX_SPI_M3_CS_OUT, NONE4_, NONE8_}},
    {"clk", CATEGORY_SPI, 0, {NONE16_},
     {GPIO_MTX_SPI_M0_CLK_OUT, GPIO_MTX_SPI_M1_CLK_OUT, GPIO_MTX_SPI_M2_CLK_OUT,
      GPIO_MTX_SPI_M3_CLK_OUT, NONE4_, NONE8_}},
    {"miso", CATEGORY_SPI, 0,
     {GPIO_MTX_SPI_M0_SI_IN, GPIO_MTX_SPI_M1_SI_IN, GPIO_MTX_SPI_M2_SI_IN, GPIO_MTX_SPI_M3_SI_IN,
      NONE4_, NONE8_},
     {NONE16_}},
    {"mosi", CATEGORY_SPI, 0, {NONE16_},
     {GPIO_MTX_SPI_M0_SO_OUT, GPIO_MTX_SPI_M1_SO_OUT, GPIO_MTX_SPI_M2_SO_OUT,
      GPIO_MTX_SPI_M3_SO_OUT, NONE4_, NONE8_}},
    // The one signal that has both directions.
    {"sda", CATEGORY_I2C, 0,
     {GPIO_MTX_I2C0_SDA_IN, GPIO_MTX_I2C1_SDA_IN, GPIO_MTX_I2C2_SDA_IN, GPIO_MTX_I2C3_SDA_IN,
      NONE4_, NONE8_},
     {GPIO_MTX_I2C0_SDA_OUT, GPIO_MTX_I2C1_SDA_OUT, GPIO_MTX_I2C2_SDA_OUT,
      GPIO_MTX_I2C3_SDA_OUT, NONE4_, NONE8_}},
    {"scl", CATEGORY_I2C, 0, {NONE16_},
     {GPIO_MTX_I2C0_SCL_OUT, GPIO_MTX_I2C1_SCL_OUT, GPIO_MTX_I2C2_SCL_OUT,
      GPIO_MTX_I2C3_SCL_OUT, NONE4_, NONE8_}},
    // PWM 4 and 5 were added to the matrix later and stand apart from 0..3;
    // PWM 6 to 11 have no matrix signal.
    {"pwma", CATEGORY_PWM, 0, {NONE16_},
     {GPIO_MTX_PWM0A_OUT, GPIO_MTX_PWM1A_OUT, GPIO_MTX_PWM2A_OUT, GPIO_MTX_PWM3A_OUT,
      GPIO_MTX_PWM4A_OUT, GPIO_MTX_PWM5A_OUT, N_, N_, NONE8_}},
    {"pwmb", CATEGORY_PWM, 0, {NONE16_},
     {GPIO_MTX_PWM0B_OUT, GPIO_MTX_PWM1B_OUT, GPIO_MTX_PWM2B_OUT, GPIO_MTX_PWM3B_OUT,
      GPIO_MTX_PWM4B_OUT, GPIO_MTX_PWM5B_OUT, N_, N_, NONE8_}},
    // Sixteen LED outputs, though ledc allotments stop at 7: devices 8 to 15
    // come only from an allotment of another category.
    {"ledout", CATEGORY_LEDC, 0, {NONE16_},
     {GPIO_MTX_LED0_OUT, GPIO_MTX_LED1_OUT, GPIO_MTX_LED2_OUT, GPIO_MTX_LED3_OUT,
      GPIO_MTX_LED4_OUT, GPIO_MTX_LED5_OUT, GPIO_MTX_LED6_OUT, GPIO_MTX_LED7_OUT,
      GPIO_MTX_LED8_OUT, GPIO_MTX_LED9_OUT, GPIO_MTX_LED10_OUT, GPIO_MTX_LED11_OUT,
      GPIO_MTX_LED12_OUT, GPIO_MTX_LED13_OUT, GPIO_MTX_LED14_OUT, GPIO_MTX_LED15_OUT}},
    {"up_", CATEGORY_ZC, 1,
     {GPIO_MTX_MAC_ZC_UP_PHASE_0, GPIO_MTX_MAC_ZC_UP_PHASE_1, GPIO_MTX_MAC_ZC_UP_PHASE_2, N_,
      NONE4_, NONE8_},
     {NONE16_}},
    {"down_", CATEGORY_ZC, 1,
     {GPIO_MTX_MAC_ZC_DOWN_PHASE_0, GPIO_MTX_MAC_ZC_DOWN_PHASE_1, GPIO_MTX_MAC_ZC_DOWN_PHASE_2,
      N_, NONE4_, NONE8_},
     {NONE16_}},
    {"tx_en_", CATEGORY_PA, 1, {NONE16_},
     {GPIO_MTX_TX_EN_A, GPIO_MTX_TX_EN_B, GPIO_MTX_TX_EN_C, N_, NONE4_, NONE8_}},
    {"rx_en_", CATEGORY_PA, 1, {NONE16_},
     {GPIO_MTX_RX_EN_A, GPIO_MTX_RX_EN_B, GPIO_MTX_RX_EN_C, N_, NONE4_, NONE8_}},
    {"gain_", CATEGORY_PA, 1, {NONE16_},
     {GPIO_MTX_RX_GLNA_0, GPIO_MTX_RX_GLNA_1, GPIO_MTX_RX_GLNA_2, N_, NONE4_, NONE8_}},
};

#undef NONE16_
#undef NONE8_
#undef NONE4_
#undef N_

// Matrix numbers of a signal for a device number; NO_MATRIX_SIGNAL when it
// has none (also for any device number past the table).
inline uint8_t resource_signal_inid(uint8_t sig_type, uint8_t number)
{
    if (sig_type >= SIGNAL_COUNT || number >= SIGNAL_DEVICES)
        return NO_MATRIX_SIGNAL;
    return oem_signal_map[sig_type].inid[number];
}

inline uint8_t resource_signal_outid(uint8_t sig_type, uint8_t number)
{
    if (sig_type >= SIGNAL_COUNT || number >= SIGNAL_DEVICES)
        return NO_MATRIX_SIGNAL;
    return oem_signal_map[sig_type].outid[number];
}

// The signal type of a pin line's word, tried in map order, with the
// category it belongs to; SIGNAL_MAX for a word of no signal.
uint8_t resource_signal_of_word(const char *word, uint8_t *category);

// Which signal word and device number give each matrix number: the signal
// map read backwards, computed once by the compiler.
typedef struct _matrix_owners_t {
    uint8_t in_type[256], in_number[256];
    uint8_t out_type[256], out_number[256];
} matrix_owners_t;

constexpr matrix_owners_t find_matrix_owners()
{
    matrix_owners_t m{};
    for (int id = 0; id < 256; id++)
        m.in_type[id] = m.out_type[id] = SIGNAL_MAX;
    // Backwards, so that the first word in map order wins a shared number.
    for (int t = SIGNAL_COUNT - 1; t >= 0; t--) {
        for (int n = SIGNAL_DEVICES - 1; n >= 0; n--) {
            uint8_t in = oem_signal_map[t].inid[n], out = oem_signal_map[t].outid[n];
            if (in != NO_MATRIX_SIGNAL) {
                m.in_type[in] = (uint8_t)t;
                m.in_number[in] = (uint8_t)n;
            }
            if (out != NO_MATRIX_SIGNAL) {
                m.out_type[out] = (uint8_t)t;
                m.out_number[out] = (uint8_t)n;
            }
        }
    }
    return m;
}

inline constexpr matrix_owners_t oem_matrix_owners = find_matrix_owners();

// The signal word and device number that give a matrix number; false when
// no word gives it. For the input numbers of sda the word is "sda".
inline bool resource_signal_of_inid(uint8_t inid, uint8_t *sig_type, uint8_t *number)
{
    *sig_type = oem_matrix_owners.in_type[inid];
    *number = oem_matrix_owners.in_number[inid];
    return *sig_type != SIGNAL_MAX;
}

inline bool resource_signal_of_outid(uint8_t outid, uint8_t *sig_type, uint8_t *number)
{
    *sig_type = oem_matrix_owners.out_type[outid];
    *number = oem_matrix_owners.out_number[outid];
    return *sig_type != SIGNAL_MAX;
}

// Either direction: an input number when `input` is set.
inline bool resource_signal_of_matrix(bool input, uint8_t id, uint8_t *sig_type, uint8_t *number)
{
    return input ? resource_signal_of_inid(id, sig_type, number)
                 : resource_signal_of_outid(id, sig_type, number);
}

// The instance a matrix number belongs to: the category of its signal
// word and its device number; false when no word gives it (and for
// NO_MATRIX_SIGNAL).
inline bool resource_instance_of_matrix(bool input, uint8_t id, uint8_t *category,
                                        uint8_t *number)
{
    uint8_t type;
    if (!resource_signal_of_matrix(input, id, &type, number))
        return false;
    *category = oem_signal_map[type].category;
    return true;
}

// The enumerator's name of a matrix number, or NULL beyond the matrix.
const char *gpio_mtx_in_name(uint8_t id);
const char *gpio_mtx_out_name(uint8_t id);

// Entry `number` of a category's (core, purpose) array in a table.
const iot_peripheral_cfg_v1_t *resource_entry(const iot_board_info_v1_t *rc, uint8_t category,
                                              uint8_t number);

// Whether an instance has an entry at all: zc and pa instances have none,
// nor have the LED outputs past the ledc entries (devices 8 to 15).
inline bool resource_has_entry(uint8_t category, uint8_t number)
{
    return category >= CATEGORY_FIRST_ENTRIES && category <= CATEGORY_LAST_ENTRIES &&
           number < oem_category_map[category].entries;
}

// The instance's entry, NULL when it has none.
inline const iot_peripheral_cfg_v1_t *resource_instance_entry(const iot_board_info_v1_t *rc,
                                                              uint8_t category, uint8_t number)
{
    return resource_has_entry(category, number) ? resource_entry(rc, category, number) : NULL;
}

#endif
