// Backend: the tool state, the board configuration compiler (reader ->
// detail lines -> signal mapping), the image builder (merge -> writer) and
// the image inspector (loader -> dump -> chain walk -> reconstruction).
#include "oem_tool_hw3.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gpio_mtx_sig.h"
#include "oem_common.h"

/* ---------------------------------------------------------------- state */

#define OEM_RC_LIST_MAX 128
#define DIFF_DATA_BUF_SIZE 4096
#define DIFF_DATA_LEN_MAX 3001 // bytes the image may carry after the block
#define LINE_BUF_SIZE 2048
#define DEFAULT_IMAGE_NAME "oem.bin"
#define RC_HDR_LEN ((uint16_t)sizeof(iot_oem_rc_hdr_v1_t))
#define RC_LEN ((uint16_t)sizeof(iot_board_info_v1_t))
#define RC_BODY_LEN ((uint16_t)(RC_LEN - RC_HDR_LEN))
#define RC_FULL_LENGTH RC_BODY_LEN // `length` of a table stored whole
#define RC_PIN_MAX 62
#define BLOCK_LEN ((uint16_t)sizeof(iot_oem_cfg_t))
#define FREE_PIN 0xFF
#define NO_MATRIX_SIGNAL 0xFF

typedef struct _current_rc_info_t {
    uint8_t device_last; // device number of the latest allotment line
    uint8_t core_last;   // core of the latest allotment line
    uint8_t pin_idx;     // pin slot found by the latest pin search
    iot_board_info_v1_t *rc_ptr;
} current_rc_info_t;

typedef struct _diff_data_buffer_t {
    uint8_t buf[DIFF_DATA_BUF_SIZE];
    uint16_t len_total; // build: bytes in use; inspection: read cursor
} diff_data_buffer_t;

typedef struct _oem_tool_info_t {
    uint32_t line_num;
    uint8_t rc_cnt; // build: tables opened; inspection: index of the last
    iot_board_info_v1_t *rc_list[OEM_RC_LIST_MAX];
    current_rc_info_t rc;
    diff_data_buffer_t buf;
} oem_tool_info_t;

static oem_tool_info_t oem_tool;

// The file of the running action, kept so that an action interrupted by a
// fatal error in a fuzz build can still be closed by oem_tool_release().
static FILE *action_file;

static FILE *open_action_file(const char *name, const char *mode)
{
    action_file = fopen(name, mode);
    return action_file;
}

static int close_action_file(void)
{
    int result = fclose(action_file);
    action_file = NULL;
    return result;
}

void oem_tool_release(void)
{
    for (int i = 0; i < OEM_RC_LIST_MAX; i++) {
        // After an inspection entry 0 is the block's own table, not ours.
        if (oem_tool.rc_list[i] != &oemcfg.board_cfg_v1)
            free(oem_tool.rc_list[i]);
        oem_tool.rc_list[i] = NULL;
    }
    oem_tool.rc_cnt = 0;
    oem_tool.rc.rc_ptr = NULL;
    if (action_file)
        close_action_file();
}

// Each --input= builds from scratch; only the block keeps what earlier
// actions set in it, so general keys a second file omits stay as they were.
static void start_fresh_build(void)
{
    oem_tool_release();
    oem_tool.line_num = 0;
    memset(&oem_tool.rc, 0, sizeof oem_tool.rc);
    oem_tool.buf.len_total = 0;
}

// Each --parse= prints the same report whatever came before it in the run.
static void start_fresh_inspection(void)
{
    oem_tool_release();
    memset(&oem_tool.buf, 0, sizeof oem_tool.buf);
}

static uint8_t *table_bytes(iot_board_info_v1_t *rc)
{
    return (uint8_t *)rc;
}

// A differential table starts as its base: everything after the header.
static void copy_table_body(iot_board_info_v1_t *rc, const iot_board_info_v1_t *base)
{
    memcpy(table_bytes(rc) + RC_HDR_LEN, (const uint8_t *)base + RC_HDR_LEN, RC_BODY_LEN);
}

static uint32_t table_crc(const iot_board_info_v1_t *rc)
{
    return iot_getcrc32((const uint8_t *)rc + sizeof rc->hdr.crc, RC_LEN - sizeof rc->hdr.crc);
}

// First table in list order, below index `before`, of the given version.
static int find_first_table_with_version(uint32_t version, int before)
{
    for (int i = 0; i < before; i++)
        if (oem_tool.rc_list[i]->hdr.hw_version == version)
            return i;
    return -1;
}

/* ------------------------------------------------------------ categories */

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

static const char *const g_category_string[CATEGORY_COUNT] = {
    "general", "rc_header", "gpio", "uart", "pwm", "adc", "ledc", "spi",
    "i2c", "spinlock", "dma", "gptimer", "mailbox", "wdg", "zc", "pa",
};

typedef struct _category_info_t {
    const char *keyword;     // the word of the category line
    uint8_t highest_device;  // largest device number an allotment may name
    uint16_t entries_offset; // peripheral array in the table, 0 for none
} category_info_t;

static const category_info_t category_table[CATEGORY_COUNT] = {
    {"general", 255, 0},
    {"rc_hdr", 255, 0},
    {"gpio", 127, 0}, // the GPIO number; the slot search bounds the pins
    {"uart", 7, offsetof(iot_board_info_v1_t, uart)},
    {"pwm", 11, offsetof(iot_board_info_v1_t, pwm)},
    {"adc", 19, offsetof(iot_board_info_v1_t, adc)},
    {"ledc", 7, offsetof(iot_board_info_v1_t, ledc)},
    {"spi", 3, offsetof(iot_board_info_v1_t, spi)},
    {"i2c", 3, offsetof(iot_board_info_v1_t, i2c)},
    {"spinlock", 15, offsetof(iot_board_info_v1_t, spinlock)},
    {"dma", 24, offsetof(iot_board_info_v1_t, dma)},
    {"gptimer", 11, offsetof(iot_board_info_v1_t, gptimer)},
    {"mailbox", 5, offsetof(iot_board_info_v1_t, mailbox)},
    {"wdg", 2, offsetof(iot_board_info_v1_t, wdg)},
    {"zc", 2, 0},
    {"pa", 2, 0},
};

static const iot_peripheral_cfg_v1_t *peripheral_entry(const iot_board_info_v1_t *rc,
                                                       uint8_t category, uint8_t number)
{
    const uint8_t *entries = (const uint8_t *)rc + category_table[category].entries_offset;
    return (const iot_peripheral_cfg_v1_t *)entries + number;
}

/* ---------------------------------------------------------------- reader */

static uint8_t is_comments_and_blankline(const char *buf)
{
    if (is_whitespace(buf))
        return 1;
    while (is_whitespace_char(*buf))
        buf++;
    return *buf == '#';
}

// Splits off the next run of non-space characters; only the space
// character separates tokens, so a tab stays inside its token.
static char *next_token(char **cursor)
{
    char *p = *cursor;
    while (*p == ' ')
        p++;
    if (*p == '\0')
        return NULL;
    char *token = p;
    while (*p != ' ' && *p != '\0')
        p++;
    if (*p == ' ')
        *p++ = '\0';
    *cursor = p;
    return token;
}

static void open_resource_table(void)
{
    if (oem_tool.rc_cnt >= OEM_RC_LIST_MAX)
        die("too many resource tables, line:%d", oem_tool.line_num);
    iot_board_info_v1_t *rc = (iot_board_info_v1_t *)malloc(sizeof *rc);
    if (!rc)
        die("not enough memory");
    memset(rc, 0xFF, sizeof *rc);
    oem_tool.rc_list[oem_tool.rc_cnt] = rc;
    oem_tool.rc.rc_ptr = rc;
    oem_tool.rc.device_last = 0;
    oem_tool.rc.pin_idx = 0;
    oem_tool.rc.core_last = 0;
    oem_tool.rc_cnt++;
}

static uint8_t get_category_info(char *buf)
{
    char *cursor = buf;
    const char *word = next_token(&cursor);
    for (uint8_t code = 0; code < CATEGORY_COUNT; code++) {
        if (strcmp(word, category_table[code].keyword) != 0)
            continue;
        if (code == CATEGORY_RC_HDR)
            open_resource_table();
        return code;
    }
    return CATEGORY_MAX;
}

static uint8_t get_detail_info(char *buf, uint8_t category);
static uint8_t rc_data_merge(void);

void load_database_hw(const char *filename)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    start_fresh_build();
    FILE *fp = open_action_file(name, "r");
    if (!fp)
        die("error opening %s: %s", name, strerror(errno));
    memset(oem_tool.buf.buf, 0xFF, sizeof oem_tool.buf.buf);

    char line[LINE_BUF_SIZE];
    uint8_t category = CATEGORY_MAX;
    while (fgets(line, sizeof line, fp)) {
        oem_tool.line_num++;
        if (is_comments_and_blankline(line))
            continue;
        chomp_trailing_whitespace(line);
        if (is_whitespace_char(line[0])) {
            if (category == CATEGORY_MAX)
                die("no category for this line, line:%d", oem_tool.line_num);
            get_detail_info(line, category);
            continue;
        }
        category = get_category_info(line);
        if (category == CATEGORY_MAX)
            die("ini file category data error, lines:%d", oem_tool.line_num);
    }
    // fgets() also gives up on a read error; that must not pass for the end.
    if (ferror(fp))
        die("error reading %s: %s", name, strerror(errno));
    rc_data_merge();
    close_action_file();
}

/* ---------------------------------------------------------- detail lines */

static const char *required(const char *token)
{
    if (!token)
        die("missing value, line:%d", oem_tool.line_num);
    return token;
}

// The standard decimal conversion: leading white space and a sign are
// accepted, digits run up to the first other character, none give 0.
// Callers cut the value to the width of its destination.
static long decimal_value(const char *token)
{
    return strtol(token, NULL, 10);
}

static void set_general_key(const char *key, const char *value)
{
    if (strcmp(key, "bid") == 0) {
        oemcfg.board_id = (uint32_t)decimal_value(required(value)) & 0x3FF;
    } else if (strcmp(key, "mid") == 0) {
        oemcfg.base_cfg.module_type = (uint32_t)decimal_value(required(value));
    } else if (strcmp(key, "vid") == 0) {
        // Two characters packed as a number: the first one is the high byte.
        const unsigned char *code = (const unsigned char *)required(value);
        oemcfg.misc_cfg.vendor_id = (uint16_t)(code[0] << 8 | code[1]);
    } else if (strcmp(key, "fver") == 0) {
        oemcfg.board_cfg_ver = (uint32_t)decimal_value(required(value)) & 0x3F;
    }
}

static void copy_base_table_body(iot_board_info_v1_t *rc)
{
    int base = find_first_table_with_version(rc->hdr.diff_hw_ver, oem_tool.rc_cnt - 1);
    if (base < 0)
        die("diff hw version not match, line:%d", oem_tool.line_num);
    copy_table_body(rc, oem_tool.rc_list[base]);
}

static void set_rc_hdr_key(const char *key, const char *value)
{
    iot_board_info_v1_t *rc = oem_tool.rc.rc_ptr;
    if (strcmp(key, "hw_ver") == 0) {
        rc->hdr.hw_version = (uint32_t)oem_atoi(required(value));
    } else if (strcmp(key, "mode") == 0) {
        rc->hdr.mode = decimal_value(required(value)) != 0 ? 1 : 0;
    } else if (strcmp(key, "d_hw_ver") == 0) {
        rc->hdr.diff_hw_ver = (uint32_t)oem_atoi(required(value));
        // A differential table starts from its base at this line, so the
        // peripheral sections that follow edit the copy.
        if (rc->hdr.mode != 0)
            copy_base_table_body(rc);
    }
}

static void rc_quantity_boundary_check(uint8_t category, uint8_t number)
{
    if (number > category_table[category].highest_device)
        die("device number exceeds maximum, device:%s, number:%d\n", g_category_string[category],
            number);
}

// The first slot that already holds this GPIO number, or else the first
// free one: used slots are always slots 0 to k.
static iot_pin_cfg_v1_t *find_pin_slot(iot_board_info_v1_t *rc, uint8_t gpio)
{
    for (uint8_t i = 0; i < RC_PIN_MAX; i++) {
        if (rc->pin[i].gpio == gpio || rc->pin[i].gpio == FREE_PIN) {
            oem_tool.rc.pin_idx = i;
            return &rc->pin[i];
        }
    }
    die("not enough structural space, line:%d", oem_tool.line_num);
}

static uint8_t set_peripheral_allot(uint8_t category, uint8_t number, uint8_t core,
                                    uint8_t purpose)
{
    iot_board_info_v1_t *rc = oem_tool.rc.rc_ptr;
    if (category == CATEGORY_GPIO) {
        iot_pin_cfg_v1_t *pin = find_pin_slot(rc, number);
        pin->gpio = number;
        pin->core = core;
        pin->purpose = purpose;
        // Re-allotting a pin inherited from the base drops its old routing.
        if (rc->hdr.mode != 0) {
            pin->inid = NO_MATRIX_SIGNAL;
            pin->outid = NO_MATRIX_SIGNAL;
            pin->func = 0xFF;
        }
    } else if (category_table[category].entries_offset != 0) {
        iot_peripheral_cfg_v1_t *entry =
            const_cast<iot_peripheral_cfg_v1_t *>(peripheral_entry(rc, category, number));
        entry->core = core;
        entry->purpose = purpose;
    }
    return 0;
}

static uint8_t set_gpio_matrix_signal(uint8_t category, uint8_t number, const char *str,
                                      uint8_t gpio, uint8_t core);

static bool is_decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

static void set_allotment_line(uint8_t category, char *const tokens[3])
{
    uint8_t number = (uint8_t)decimal_value(tokens[0]);
    uint8_t core = (uint8_t)decimal_value(required(tokens[1]));
    uint8_t purpose = (uint8_t)decimal_value(required(tokens[2]));
    rc_quantity_boundary_check(category, number);
    set_peripheral_allot(category, number, core, purpose);
    oem_tool.rc.device_last = number;
    oem_tool.rc.core_last = core;
}

static void set_pin_line(uint8_t category, char *const tokens[3])
{
    uint8_t gpio = (uint8_t)decimal_value(required(tokens[1]));
    // 0xFF marks a free slot in the image; it can never name a pin.
    if (gpio == FREE_PIN)
        die("gpio number error, line:%d", oem_tool.line_num);
    if (set_gpio_matrix_signal(category, oem_tool.rc.device_last, tokens[0], gpio,
                               oem_tool.rc.core_last) != 0)
        die("signal info error, line:%d", oem_tool.line_num);
}

static uint8_t get_detail_info(char *buf, uint8_t category)
{
    char *cursor = buf;
    char *tokens[3];
    for (int i = 0; i < 3; i++)
        tokens[i] = next_token(&cursor);

    if (category == CATEGORY_GENERAL) {
        set_general_key(tokens[0], tokens[1]);
    } else if (category == CATEGORY_RC_HDR) {
        set_rc_hdr_key(tokens[0], tokens[1]);
    } else {
        if (!oem_tool.rc.rc_ptr)
            die("no resource table for this line, line:%d", oem_tool.line_num);
        if (is_decimal_digit(tokens[0][0]))
            set_allotment_line(category, tokens);
        else
            set_pin_line(category, tokens);
    }
    return 0;
}

/* ------------------------------------------------------- signal mapping */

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

typedef struct _signal_word_t {
    const char *word;
    uint8_t category;
    uint8_t type;
} signal_word_t;

// Words the pin line must spell exactly, in the order they are tried.
static const signal_word_t exact_signal_words[] = {
    {"tx", CATEGORY_UART, SIGNAL_UART_TX},       {"rx", CATEGORY_UART, SIGNAL_UART_RX},
    {"rts", CATEGORY_UART, SIGNAL_UART_RTS},     {"cts", CATEGORY_UART, SIGNAL_UART_CTS},
    {"cs", CATEGORY_SPI, SIGNAL_SPI_CS},         {"clk", CATEGORY_SPI, SIGNAL_SPI_CLK},
    {"miso", CATEGORY_SPI, SIGNAL_SPI_MISO},     {"mosi", CATEGORY_SPI, SIGNAL_SPI_MOSI},
    {"sda", CATEGORY_I2C, SIGNAL_I2C_SDA},       {"scl", CATEGORY_I2C, SIGNAL_I2C_SCL},
    {"pwma", CATEGORY_PWM, SIGNAL_PWM_A_OUT},    {"pwmb", CATEGORY_PWM, SIGNAL_PWM_B_OUT},
    {"ledout", CATEGORY_LEDC, SIGNAL_LEDC_OUT},
};

// Words that carry their own instance number after the prefix.
static const signal_word_t prefixed_signal_words[] = {
    {"up_", CATEGORY_ZC, SIGNAL_ZC_UP},         {"down_", CATEGORY_ZC, SIGNAL_ZC_DOWN},
    {"tx_en_", CATEGORY_PA, SIGNAL_PA_TX_EN},   {"rx_en_", CATEGORY_PA, SIGNAL_PA_RX_EN},
    {"gain_", CATEGORY_PA, SIGNAL_PA_GAIN},
};

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

// The first word that matches decides: a word of another category names
// no signal. A prefixed word replaces the device number with its own.
static uint8_t signal_type_of_word(uint8_t category, const char *str, uint8_t *number)
{
    for (size_t i = 0; i < ARRAY_SIZE(exact_signal_words); i++) {
        const signal_word_t *w = &exact_signal_words[i];
        if (strcmp(str, w->word) == 0)
            return w->category == category ? w->type : (uint8_t)SIGNAL_MAX;
    }
    for (size_t i = 0; i < ARRAY_SIZE(prefixed_signal_words); i++) {
        const signal_word_t *w = &prefixed_signal_words[i];
        if (!starts_with(str, w->word))
            continue;
        if (w->category != category)
            return SIGNAL_MAX;
        *number = (uint8_t)decimal_value(str + iot_strlen(w->word));
        rc_quantity_boundary_check(category, *number);
        return w->type;
    }
    return SIGNAL_MAX;
}

// Device n of a signal whose matrix numbers are `first`, `first + step`, ...
// for `count` devices; any other device has none.
static uint8_t matrix_number(uint8_t n, uint8_t count, int first, int step)
{
    return n < count ? (uint8_t)(first + step * n) : (uint8_t)NO_MATRIX_SIGNAL;
}

static uint8_t get_matrix_signal_inid(uint8_t sig_type, uint8_t number)
{
    switch (sig_type) {
    case SIGNAL_UART_RX: return matrix_number(number, 8, GPIO_MTX_UART0_RXD_IN, 2);
    case SIGNAL_UART_CTS: return matrix_number(number, 8, GPIO_MTX_UART0_CTS_IN, 2);
    case SIGNAL_SPI_MISO: return matrix_number(number, 4, GPIO_MTX_SPI_M0_SI_IN, 1);
    case SIGNAL_I2C_SDA: return matrix_number(number, 4, GPIO_MTX_I2C0_SDA_IN, 1);
    case SIGNAL_ZC_UP: return matrix_number(number, 3, GPIO_MTX_MAC_ZC_UP_PHASE_0, 1);
    case SIGNAL_ZC_DOWN: return matrix_number(number, 3, GPIO_MTX_MAC_ZC_DOWN_PHASE_0, 1);
    default: return NO_MATRIX_SIGNAL;
    }
}

// PWM 4 and 5 were added to the matrix later and stand apart from 0..3.
static uint8_t pwm_outid(uint8_t number, int first_low, int first_high)
{
    if (number < 4)
        return matrix_number(number, 4, first_low, 2);
    return matrix_number((uint8_t)(number - 4), 2, first_high, 2);
}

static uint8_t get_matrix_signal_outid(uint8_t sig_type, uint8_t number)
{
    switch (sig_type) {
    case SIGNAL_UART_TX: return matrix_number(number, 8, GPIO_MTX_UART0_TXD_OUT, 2);
    case SIGNAL_UART_RTS: return matrix_number(number, 8, GPIO_MTX_UART0_RTS_OUT, 2);
    case SIGNAL_SPI_CS: return matrix_number(number, 4, GPIO_MTX_SPI_M0_CS_OUT, 3);
    case SIGNAL_SPI_CLK: return matrix_number(number, 4, GPIO_MTX_SPI_M0_CLK_OUT, 3);
    case SIGNAL_SPI_MOSI: return matrix_number(number, 4, GPIO_MTX_SPI_M0_SO_OUT, 3);
    case SIGNAL_I2C_SDA: return matrix_number(number, 4, GPIO_MTX_I2C0_SDA_OUT, 2);
    case SIGNAL_I2C_SCL: return matrix_number(number, 4, GPIO_MTX_I2C0_SCL_OUT, 2);
    case SIGNAL_PWM_A_OUT: return pwm_outid(number, GPIO_MTX_PWM0A_OUT, GPIO_MTX_PWM4A_OUT);
    case SIGNAL_PWM_B_OUT: return pwm_outid(number, GPIO_MTX_PWM0B_OUT, GPIO_MTX_PWM4B_OUT);
    // Only the 16 LED outputs; past them 28 + n would name unrelated signals.
    case SIGNAL_LEDC_OUT: return matrix_number(number, 16, GPIO_MTX_LED0_OUT, 1);
    case SIGNAL_PA_TX_EN: return matrix_number(number, 3, GPIO_MTX_TX_EN_A, 1);
    case SIGNAL_PA_RX_EN: return matrix_number(number, 3, GPIO_MTX_RX_EN_A, 1);
    case SIGNAL_PA_GAIN: return matrix_number(number, 3, GPIO_MTX_RX_GLNA_0, 1);
    default: return NO_MATRIX_SIGNAL;
    }
}

static uint8_t gpio_func_sel(uint8_t)
{
    return 0;
}

// The core is not stored: pin slots get their core only from gpio
// allotment lines (or from the base table).
static uint8_t set_gpio_matrix_signal(uint8_t category, uint8_t number, const char *str,
                                      uint8_t gpio, [[maybe_unused]] uint8_t core)
{
    uint8_t func = gpio_func_sel(gpio);
    uint8_t sig_type = signal_type_of_word(category, str, &number);
    if (sig_type == SIGNAL_MAX)
        die("signal type error, category:%s, signal str:%s\n", g_category_string[category], str);
    uint8_t outid = get_matrix_signal_outid(sig_type, number);
    uint8_t inid = get_matrix_signal_inid(sig_type, number);

    iot_pin_cfg_v1_t *pin = find_pin_slot(oem_tool.rc.rc_ptr, gpio);
    pin->gpio = gpio;
    pin->func = func;
    if (inid != NO_MATRIX_SIGNAL)
        pin->inid = inid;
    if (outid != NO_MATRIX_SIGNAL)
        pin->outid = outid;
    return 0;
}

/* ----------------------------------------------------------------- merge */

static void append_to_buffer(const void *data, uint16_t len)
{
    memcpy(oem_tool.buf.buf + oem_tool.buf.len_total, data, len);
    oem_tool.buf.len_total = (uint16_t)(oem_tool.buf.len_total + len);
}

// Appends rc's header and one diff record per run of bytes in which rc's
// body differs from rc_d's. Runs less than 4 equal bytes apart are joined:
// a record head costs 4 bytes, so splitting would not save anything.
static uint8_t genereate_diff_content(iot_board_info_v1_t *rc, iot_board_info_v1_t *rc_d)
{
    const uint16_t len_hdr = RC_HDR_LEN, len_rc = RC_LEN, len_diff = 4;
    const uint8_t *cur = table_bytes(rc), *base = table_bytes(rc_d);
    append_to_buffer(cur, len_hdr);

    uint16_t idx_0 = len_hdr;
    while (idx_0 < len_rc) {
        if (cur[idx_0] == base[idx_0]) {
            idx_0++;
            continue;
        }
        uint16_t last = idx_0;
        for (uint16_t j = (uint16_t)(last + 1); j < len_rc && j - last <= 4; j++)
            if (cur[j] != base[j])
                last = j;
        uint16_t idx_1 = (uint16_t)(last + 1);
        uint16_t idx_d = (uint16_t)(idx_1 - idx_0);
        iot_oem_rc_diff_v1_t head;
        head.offset = idx_0;
        head.length = idx_d;
        append_to_buffer(&head, len_diff);
        append_to_buffer(cur + idx_0, idx_d);
        idx_0 = idx_1;
    }
    return 0;
}

// The chain walk rebuilds a differential table on the first earlier table
// of its base version, the reconstruction for one version on the nearest
// one after the block (else the block's). Both must see the same body.
static int find_unambiguous_base(const iot_board_info_v1_t *rc, int index)
{
    uint32_t version = rc->hdr.diff_hw_ver;
    int first = find_first_table_with_version(version, index);
    if (first < 0)
        die("diff hw version(0x%08x) not match\n", version);
    int nearest = 0;
    for (int i = index - 1; i >= 1; i--) {
        if (oem_tool.rc_list[i]->hdr.hw_version == version) {
            nearest = i;
            break;
        }
    }
    if (memcmp(table_bytes(oem_tool.rc_list[first]) + RC_HDR_LEN,
               table_bytes(oem_tool.rc_list[nearest]) + RC_HDR_LEN, RC_BODY_LEN) != 0)
        die("diff hw version(0x%08x) is ambiguous\n", version);
    return first;
}

static uint8_t rc_data_merge(void)
{
    if (oem_tool.rc_cnt == 0)
        die("no resource table defined");
    if (oem_tool.rc_list[0]->hdr.mode != 0)
        die("first resource table must be full");

    for (uint8_t index = 0; index < oem_tool.rc_cnt; index++) {
        iot_board_info_v1_t *rc = oem_tool.rc_list[index];
        uint16_t buf_index_last = oem_tool.buf.len_total;
        if (rc->hdr.mode == 0) {
            if (index != 0)
                append_to_buffer(rc, RC_LEN);
            rc->hdr.length = RC_FULL_LENGTH;
        } else {
            uint8_t diff_index = (uint8_t)find_unambiguous_base(rc, index);
            genereate_diff_content(rc, oem_tool.rc_list[diff_index]);
            rc->hdr.length = (uint16_t)(oem_tool.buf.len_total - buf_index_last - RC_HDR_LEN);
        }
        if (oem_tool.buf.len_total > DIFF_DATA_LEN_MAX)
            die("diff data length exceeded the limit\n");
        rc->hdr.have_next = index + 1 < oem_tool.rc_cnt;
        rc->hdr.crc = table_crc(rc);
        // The header in the buffer was copied before it was sealed.
        if (index != 0)
            memcpy(oem_tool.buf.buf + buf_index_last, &rc->hdr, RC_HDR_LEN);
    }
    oemcfg.board_cfg_v1 = *oem_tool.rc_list[0];
    return 0;
}

/* ---------------------------------------------------------------- writer */

static uint8_t block_check_byte(void)
{
    return iot_getcrc8((const uint8_t *)&oemcfg + 1, BLOCK_LEN - 1);
}

[[noreturn]] static void die_write_error(int error)
{
    die("error write oem.bin: %s", strerror(error));
}

void save_database_hw(const char *filename)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    FILE *fp = open_action_file(name, "wb");
    int open_error = errno;
    oemcfg.base_cfg.oem_crc = block_check_byte();
    if (!fp)
        die_write_error(open_error);
    if (fwrite(&oemcfg, BLOCK_LEN, 1, fp) != 1)
        die_write_error(errno);
    if (oem_tool.buf.len_total != 0 &&
        fwrite(oem_tool.buf.buf, oem_tool.buf.len_total, 1, fp) != 1)
        die_write_error(errno);
    // A full disk often shows only when the buffered bytes are flushed.
    if (close_action_file() != 0)
        die_write_error(errno);
}

/* ---------------------------------------------------- inspector: access */

// The one way the inspector reaches into image bytes: `len` bytes at `pos`
// of an area of `area_len` bytes, or a fatal error naming the file offset of
// the table being read. Positions are computed in 32 bits, so nothing wraps.
static const uint8_t *image_range(const uint8_t *area, uint32_t area_len, uint32_t pos,
                                  uint32_t len, uint32_t table_offset)
{
    if (pos > area_len || len > area_len - pos)
        die("resource table out of range, offset:%d", table_offset);
    return area + pos;
}

static iot_oem_rc_hdr_v1_t read_rc_header(const uint8_t *area, uint32_t area_len, uint32_t pos,
                                          uint32_t table_offset)
{
    iot_oem_rc_hdr_v1_t hdr;
    memcpy(&hdr, image_range(area, area_len, pos, RC_HDR_LEN, table_offset), RC_HDR_LEN);
    return hdr;
}

static void check_diff_data_length(uint16_t length)
{
    if (length > RC_LEN)
        die("diff data length error, length:%d", length);
}

// Applies the diff records in `data` to the complete table `rc`. A head
// cut short by the end of the data reads its missing bytes as zero.
static void apply_diff_records(iot_board_info_v1_t *rc, const uint8_t *data, uint32_t data_len)
{
    uint32_t i = 0;
    while (i < data_len) {
        uint8_t head_bytes[4] = {0, 0, 0, 0};
        uint32_t left = data_len - i;
        memcpy(head_bytes, data + i, left < 4 ? left : 4);
        iot_oem_rc_diff_v1_t head;
        memcpy(&head, head_bytes, sizeof head);
        if (left < 4 || head.length > left - 4 || (uint32_t)head.offset + head.length > RC_LEN)
            die("diff record out of range, offset:%d, length:%d", head.offset, head.length);
        memcpy(table_bytes(rc) + head.offset, data + i + 4, head.length);
        i += 4 + (uint32_t)head.length;
    }
}

/* ------------------------------------------------------ inspector: dump */

static size_t append_text(char *line, size_t n, const char *text)
{
    while (*text)
        line[n++] = *text++;
    return n;
}

static size_t append_decimal(char *line, size_t n, unsigned value)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        line[n++] = digits[--count];
    return n;
}

// Prints "KIND info, LABEL:VALUE, LABEL:VALUE...\n", exactly what the
// printf format "pin info, index:%d, gpio:%d, ..." of such a line gives.
// The entry lines make up most of a report, and formatting them by hand
// costs a tenth of what printf does.
static void print_entry_line(const char *kind, const char *const labels[], const unsigned values[],
                             int count)
{
    char line[192]; // a kind, " info", up to 7 labels of 8 characters, byte values
    size_t n = append_text(line, 0, kind);
    n = append_text(line, n, " info");
    for (int k = 0; k < count; k++) {
        n = append_text(line, n, ", ");
        n = append_text(line, n, labels[k]);
        line[n++] = ':';
        n = append_decimal(line, n, values[k]);
    }
    line[n++] = '\n';
    fwrite(line, 1, n, stdout);
}

static void print_pin_entries(const iot_board_info_v1_t *rc)
{
    static const char *const labels[] = {"index", "gpio", "core", "func",
                                         "inid",  "outid", "purpose"};
    for (uint8_t i = 0; i < RC_PIN_MAX; i++) {
        const iot_pin_cfg_v1_t *p = &rc->pin[i];
        if (p->gpio == FREE_PIN)
            continue;
        const unsigned values[] = {i, p->gpio, p->core, p->func, p->inid, p->outid, p->purpose};
        print_entry_line("pin", labels, values, 7);
    }
}

// The peripheral arrays uart..wdg, in table order, each under its name:
// "uart info, index:%d, core:%d, purpose:%d" and so on.
static void print_peripheral_entries(const iot_board_info_v1_t *rc)
{
    static const char *const labels[] = {"index", "core", "purpose"};
    for (uint8_t category = CATEGORY_UART; category <= CATEGORY_WDG; category++) {
        for (uint16_t i = 0; i <= category_table[category].highest_device; i++) {
            const iot_peripheral_cfg_v1_t *e = peripheral_entry(rc, category, (uint8_t)i);
            if (e->core == 0xFF)
                continue;
            const unsigned values[] = {i, e->core, e->purpose};
            print_entry_line(g_category_string[category], labels, values, 3);
        }
    }
}

static void oem_resource_info_dump(const iot_board_info_v1_t *ptr_rc)
{
    const iot_oem_rc_hdr_v1_t *hdr = &ptr_rc->hdr;
    printf("resource info, crc:0x%08x, hw_version:0x%08x, mode:%d, diff hw_ver:0x%08x, "
           "length:%d, have next:%d\n",
           hdr->crc, hdr->hw_version, hdr->mode, hdr->diff_hw_ver, hdr->length, hdr->have_next);
    uint32_t crc = table_crc(ptr_rc);
    if (crc != hdr->crc)
        die("crc error, hdr:0x%08x, cal:0x%08x", hdr->crc, crc);
    printf("resource crc check pass\n");
    print_pin_entries(ptr_rc);
    print_peripheral_entries(ptr_rc);
    printf("\n");
}

/* ------------------------------------------------ inspector: chain walk */

static void read_full_table(iot_board_info_v1_t *temp, uint32_t table_pos)
{
    printf("full resource table\n");
    memcpy(temp, image_range(oem_tool.buf.buf, DIFF_DATA_BUF_SIZE, table_pos, RC_LEN, table_pos),
           RC_LEN);
    oem_tool.buf.len_total = (uint16_t)(table_pos + RC_LEN);
}

// Rebuilds a differential table on the first earlier table of its base
// version; later tables are never candidates.
static void read_differential_table(iot_board_info_v1_t *temp, uint32_t table_pos,
                                    const iot_oem_rc_hdr_v1_t *hdr)
{
    printf("differential resource table\n");
    temp->hdr = *hdr;
    uint32_t diff_hw_ver = temp->hdr.diff_hw_ver;
    int diff_idx = find_first_table_with_version(diff_hw_ver, oem_tool.rc_cnt);
    if (diff_idx < 0)
        die("diff hw version(0x%08x) not match, current rc cnt:%d\n", diff_hw_ver, oem_tool.rc_cnt);
    copy_table_body(temp, oem_tool.rc_list[diff_idx]);

    uint16_t diff_data_len = temp->hdr.length;
    check_diff_data_length(diff_data_len);
    uint32_t data_pos = table_pos + RC_HDR_LEN;
    uint8_t diff_buf[RC_LEN];
    memcpy(diff_buf,
           image_range(oem_tool.buf.buf, DIFF_DATA_BUF_SIZE, data_pos, diff_data_len, table_pos),
           diff_data_len);
    oem_tool.buf.len_total = (uint16_t)(data_pos + diff_data_len);
    apply_diff_records(temp, diff_buf, diff_data_len);
}

static void read_next_table(void)
{
    uint32_t table_pos = oem_tool.buf.len_total;
    printf("find next rc, offset:%d\n", (int)table_pos);
    if (oem_tool.rc_cnt + 1 >= OEM_RC_LIST_MAX)
        die("too many resource tables");
    oem_tool.rc_cnt++;
    iot_board_info_v1_t *temp = (iot_board_info_v1_t *)malloc(sizeof *temp);
    if (!temp)
        die("not enough memory");
    oem_tool.rc_list[oem_tool.rc_cnt] = temp;

    iot_oem_rc_hdr_v1_t hdr =
        read_rc_header(oem_tool.buf.buf, DIFF_DATA_BUF_SIZE, table_pos, table_pos);
    if (hdr.mode == 0)
        read_full_table(temp, table_pos);
    else
        read_differential_table(temp, table_pos, &hdr);
}

static void oem_bin_file_parse_hw_all(void)
{
    oem_tool.rc_list[oem_tool.rc_cnt] = &oemcfg.board_cfg_v1;
    while (oem_tool.rc_list[oem_tool.rc_cnt]->hdr.have_next)
        read_next_table();
    printf("total of %d resource table\n", oem_tool.rc_cnt + 1);
    for (uint8_t cnt = 0; cnt <= oem_tool.rc_cnt; cnt++) {
        printf("============= resource counter:%d =============\n", cnt);
        oem_resource_info_dump(oem_tool.rc_list[cnt]);
    }
}

/* -------------------------------------------- inspector: reconstruction */

// Tables after the block, as a device of one hardware version reads them:
// a copy of the 3001 bytes after the block, positions relative to it.
typedef struct _image_tail_t {
    uint8_t bytes[DIFF_DATA_LEN_MAX];
    // Header position of each table; index 0, the block's table, is unused.
    // 3001 bytes hold at most 187 headers, so 256 entries always suffice.
    uint16_t offset_array[256];
} image_tail_t;

static iot_oem_rc_hdr_v1_t tail_header(const image_tail_t *tail, uint32_t pos)
{
    return read_rc_header(tail->bytes, DIFF_DATA_LEN_MAX, pos, BLOCK_LEN + pos);
}

static void copy_tail_table(iot_board_info_v1_t *rc_info, const image_tail_t *tail, uint32_t pos)
{
    memcpy(rc_info, image_range(tail->bytes, DIFF_DATA_LEN_MAX, pos, RC_LEN, BLOCK_LEN + pos),
           RC_LEN);
}

// Follows the chain of differential tables back from `matched` to its root,
// nearest base first, and leaves the root's bytes in rc_info (it already
// holds the block's table, the root when no base lies after the block).
// Returns the number of differential tables recorded in diff_idx_array.
static uint8_t find_diff_chain(iot_board_info_v1_t *rc_info, const image_tail_t *tail,
                               uint8_t matched, uint8_t *diff_idx_array)
{
    uint8_t cnt_diff_deep = 0;
    int i = matched;
    for (;;) {
        diff_idx_array[cnt_diff_deep++] = (uint8_t)i;
        uint32_t hw_ver_diff = tail_header(tail, tail->offset_array[i]).diff_hw_ver;
        int j = i - 1;
        while (j >= 1 && tail_header(tail, tail->offset_array[j]).hw_version != hw_ver_diff)
            j--;
        if (j < 1)
            return cnt_diff_deep;
        if (tail_header(tail, tail->offset_array[j]).mode == 0) {
            copy_tail_table(rc_info, tail, tail->offset_array[j]);
            return cnt_diff_deep;
        }
        i = j;
    }
}

static void apply_tail_table(iot_board_info_v1_t *rc_info, const image_tail_t *tail, uint32_t pos)
{
    rc_info->hdr = tail_header(tail, pos);
    check_diff_data_length(rc_info->hdr.length);
    const uint8_t *data = image_range(tail->bytes, DIFF_DATA_LEN_MAX, pos + RC_HDR_LEN,
                                      rc_info->hdr.length, BLOCK_LEN + pos);
    apply_diff_records(rc_info, data, rc_info->hdr.length);
}

static void rebuild_differential(iot_board_info_v1_t *rc_info, const image_tail_t *tail,
                                 uint8_t matched)
{
    uint8_t diff_idx_array[256];
    uint8_t cnt_diff_deep = find_diff_chain(rc_info, tail, matched, diff_idx_array);
    printf("get diff deep:%d, array:", cnt_diff_deep);
    for (uint8_t k = 0; k < cnt_diff_deep; k++)
        printf("%d, ", diff_idx_array[k]);
    printf("\n");
    for (int k = cnt_diff_deep - 1; k >= 0; k--)
        apply_tail_table(rc_info, tail, tail->offset_array[diff_idx_array[k]]);
}

static void oem_bin_file_parse_hw_specific(const uint8_t *buf, uint32_t hw_ver)
{
    image_tail_t tail;
    iot_board_info_v1_t rc_info;
    printf("parse hw version:0x%08x\n", hw_ver);
    memcpy(&rc_info, buf + offsetof(iot_oem_cfg_t, board_cfg_v1), RC_LEN);
    memcpy(tail.bytes, buf + BLOCK_LEN, DIFF_DATA_LEN_MAX);

    // The first table in file order with the version wins, the block's first.
    uint8_t cnt_rc = 1;
    uint32_t offset = 0;
    iot_oem_rc_hdr_v1_t examined = rc_info.hdr;
    while (examined.hw_version != hw_ver) {
        if (!examined.have_next)
            die("resource does not match but no other resource\n");
        cnt_rc++;
        examined = tail_header(&tail, offset);
        tail.offset_array[cnt_rc - 1] = (uint16_t)offset;
        offset += RC_HDR_LEN + (uint32_t)examined.length;
    }
    printf("match resource counter:%d\n", cnt_rc);

    if (cnt_rc != 1) {
        uint8_t matched = (uint8_t)(cnt_rc - 1);
        if (examined.mode == 0)
            copy_tail_table(&rc_info, &tail, tail.offset_array[matched]);
        else
            rebuild_differential(&rc_info, &tail, matched);
    }
    printf("============= resource hw version:0x%08x =============\n", hw_ver);
    oem_resource_info_dump(&rc_info);
}

/* -------------------------------------------------- inspector: loader */

static void print_block_identity(void)
{
    // The vendor code is the text from byte 44 up to the first zero byte,
    // never past the end of the block.
    const char *vendor = (const char *)&oemcfg.misc_cfg.vendor_id;
    int vendor_max = (int)(BLOCK_LEN - offsetof(iot_oem_cfg_t, misc_cfg));
    printf("board id:%d\n", (int)oemcfg.board_id);
    printf("module type:%d\n", (int)oemcfg.base_cfg.module_type);
    printf("vendor id:%.*s\n", vendor_max, vendor);
    printf("resource version:%d\n", (int)oemcfg.board_cfg_ver);
}

// After an inspection the buffer holds the chain at its file offsets; a
// following --output= expects it at the start, as a build leaves it.
static void keep_chain_for_writer(void)
{
    uint16_t chain_len = (uint16_t)(oem_tool.buf.len_total - BLOCK_LEN);
    memmove(oem_tool.buf.buf, oem_tool.buf.buf + BLOCK_LEN, chain_len);
    oem_tool.buf.len_total = chain_len;
}

void oem_bin_file_parse_hw(const char *filename)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    start_fresh_inspection();
    FILE *fp = open_action_file(name, "rb");
    if (!fp)
        die("open oem bin file(%s) failed, %s", name, strerror(errno));
    printf("open oem bin file(%s) succeed\n", name);
    // Up to 4096 bytes; a shorter file leaves zeros behind its end.
    if (fread(oem_tool.buf.buf, 1, DIFF_DATA_BUF_SIZE, fp) < DIFF_DATA_BUF_SIZE && ferror(fp))
        die("error reading %s: %s", name, strerror(errno));
    memcpy(&oemcfg, oem_tool.buf.buf, BLOCK_LEN);
    oem_tool.buf.len_total = (uint16_t)(oem_tool.buf.len_total + BLOCK_LEN);

    uint8_t crc = block_check_byte();
    if (crc != oemcfg.base_cfg.oem_crc)
        die("oem bin file crc check error, cal:0x%x, file:0x%x", crc, oemcfg.base_cfg.oem_crc);
    print_block_identity();
    oem_bin_file_parse_hw_all();
    oem_bin_file_parse_hw_specific(oem_tool.buf.buf, 2);
    keep_chain_for_writer();
    close_action_file();
}
