// Lookups over the resource map, and the compile-time checks that tie the
// map to the table records and to the matrix enumerations.
#include "oem_resource_map.h"

// Turns category codes, signal words and matrix numbers into names, map rows and positions inside
// a table record. The tables here are constant, so the lookups keep no state and need no call
// order. The static assertions compare the map with the record layout during the build, which lets
// resource_entry() index by the map's offsets without a check of its own. A board's signal word
// goes through resource_signal_of_word(), whose result is the row that holds that signal's matrix
// numbers.
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

// Indexed by category code, so the order must follow the codes. The report takes strlen() of these
// names, and a missing last name would compile as NULL.
const char *const g_category_string[CATEGORY_COUNT] = {
    "general", "rc_header", "gpio", "uart", "pwm", "adc", "ledc", "spi",
    "i2c", "spinlock", "dma", "gptimer", "mailbox", "wdg", "zc", "pa",
};

// Turns each signal of a list into a string and a comma, so a name's index is its place in the
// list.
#define GPIO_MTX_NAME(name) #name,
static const char *const matrix_in_names[] = {GPIO_MTX_SIGNALS_IN(GPIO_MTX_NAME)};
static const char *const matrix_out_names[] = {GPIO_MTX_SIGNALS_OUT(GPIO_MTX_NAME)};
#undef GPIO_MTX_NAME

// Compares counts only; two swapped names would pass.
static_assert(ARRAY_SIZE(matrix_in_names) == GPIO_MTX_SIGNAL_IN_MAX, "input names");
static_assert(ARRAY_SIZE(matrix_out_names) == GPIO_MTX_SIGNAL_OUT_MAX, "output names");

/* ------------------------------------------- checks against the records */

#define ENTRIES_OF(member) (sizeof(((iot_board_info_v1_t *)0)->member) / 2)

// Each category's array: where it starts, how many entries it has, and
// that an allotment's highest device number is its last entry.
constexpr bool category_matches(uint8_t code, size_t offset, size_t entries)
{
    // With 4 entries the highest device must be 3: the board compiler rejects numbers above
    // highest_device and then uses the number as an index.
    return oem_category_map[code].entries_offset == offset &&
           oem_category_map[code].entries == entries &&
           oem_category_map[code].highest_device + 1u == entries;
}

// The highest device is left out here because a GPIO number is not a slot index; pins take slots
// in order of first use.
static_assert(sizeof(((iot_board_info_v1_t *)0)->pin) / sizeof(iot_pin_cfg_v1_t) ==
                      oem_category_map[CATEGORY_GPIO].entries,
              "gpio: one entry per pin slot");
static_assert(category_matches(CATEGORY_UART, offsetof(iot_board_info_v1_t, uart),
                               ENTRIES_OF(uart)), "uart");
static_assert(category_matches(CATEGORY_PWM, offsetof(iot_board_info_v1_t, pwm),
                               ENTRIES_OF(pwm)), "pwm");
static_assert(category_matches(CATEGORY_ADC, offsetof(iot_board_info_v1_t, adc),
                               ENTRIES_OF(adc)), "adc");
static_assert(category_matches(CATEGORY_LEDC, offsetof(iot_board_info_v1_t, ledc),
                               ENTRIES_OF(ledc)), "ledc");
static_assert(category_matches(CATEGORY_SPI, offsetof(iot_board_info_v1_t, spi),
                               ENTRIES_OF(spi)), "spi");
static_assert(category_matches(CATEGORY_I2C, offsetof(iot_board_info_v1_t, i2c),
                               ENTRIES_OF(i2c)), "i2c");
static_assert(category_matches(CATEGORY_SPINLOCK, offsetof(iot_board_info_v1_t, spinlock),
                               ENTRIES_OF(spinlock)), "spinlock");
static_assert(category_matches(CATEGORY_DMA, offsetof(iot_board_info_v1_t, dma),
                               ENTRIES_OF(dma)), "dma");
static_assert(category_matches(CATEGORY_GPTIMER, offsetof(iot_board_info_v1_t, gptimer),
                               ENTRIES_OF(gptimer)), "gptimer");
static_assert(category_matches(CATEGORY_MAILBOX, offsetof(iot_board_info_v1_t, mailbox),
                               ENTRIES_OF(mailbox)), "mailbox");
static_assert(category_matches(CATEGORY_WDG, offsetof(iot_board_info_v1_t, wdg),
                               ENTRIES_OF(wdg)), "wdg");
static_assert(offsetof(iot_board_info_v1_t, wdg) + 2 * ENTRIES_OF(wdg) ==
                  offsetof(iot_board_info_v1_t, padding),
              "the entry arrays end where the padding starts");

// Every matrix number of the signal map lies inside its enumeration, and
// a prefixed word belongs to one of the two categories that have them.
constexpr bool signal_map_is_sound()
{
    for (const signal_map_t &s : oem_signal_map) {
        // Holds in both directions: a zc or pa word must be prefixed, and no other word may be.
        if (s.prefixed != (s.category == CATEGORY_ZC || s.category == CATEGORY_PA))
            return false;
        for (int n = 0; n < SIGNAL_DEVICES; n++) {
            // The no-signal mark is exempt from the range, since a signal may lack a direction.
            if (s.inid[n] != NO_MATRIX_SIGNAL && s.inid[n] >= GPIO_MTX_SIGNAL_IN_MAX)
                return false;
            if (s.outid[n] != NO_MATRIX_SIGNAL && s.outid[n] >= GPIO_MTX_SIGNAL_OUT_MAX)
                return false;
        }
    }
    return true;
}
static_assert(signal_map_is_sound(), "signal map");
// Samples one row to catch a map whose order has drifted from the signal codes that index it.
static_assert(oem_signal_map[SIGNAL_PA_GAIN].outid[2] == GPIO_MTX_RX_GLNA_2, "map order");

/* --------------------------------------------------------------- lookups */

// Whether `word` starts with `prefix`; `whole` asks for nothing after it.
static bool word_matches(const char *word, const char *prefix, bool whole)
{
    // A word shorter than the prefix fails at its own NUL, so nothing past its end is read.
    for (; *prefix; word++, prefix++)
        if (*word != *prefix)
            return false;
    return !whole || *word == '\0';
}

uint8_t resource_signal_of_word(const char *word, uint8_t *category)
{
    // The first matching row wins, so row order matters where one prefix begins another word.
    for (uint8_t type = 0; type < SIGNAL_COUNT; type++) {
        const signal_map_t *w = &oem_signal_map[type];
        // A prefixed word may have text after it, which the caller reads as the device number.
        if (word[0] == w->word[0] && word_matches(word, w->word, !w->prefixed)) {
            *category = w->category;
            return type;
        }
    }
    // `*category` is left untouched here, so callers set it beforehand.
    return SIGNAL_MAX;
}

const char *gpio_mtx_in_name(uint8_t id)
{
    // An id past the enumeration gives NULL, which callers must handle before printing.
    return id < GPIO_MTX_SIGNAL_IN_MAX ? matrix_in_names[id] : NULL;
}

const char *gpio_mtx_out_name(uint8_t id)
{
    return id < GPIO_MTX_SIGNAL_OUT_MAX ? matrix_out_names[id] : NULL;
}

// The caller must pass a category that has entries and a number below their count. The result
// points into `rc`, so it lives only as long as the table, and set_peripheral_allot() writes
// through it.
const iot_peripheral_cfg_v1_t *resource_entry(const iot_board_info_v1_t *rc, uint8_t category,
                                              uint8_t number)
{
    const uint8_t *entries = (const uint8_t *)rc + oem_category_map[category].entries_offset;
    return (const iot_peripheral_cfg_v1_t *)entries + number;
}
