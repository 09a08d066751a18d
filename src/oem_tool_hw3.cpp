// Backend: the tool state, the board configuration compiler (reader ->
// detail lines -> signal mapping), the image builder (merge -> writer) and
// the image inspector (loader -> chain walk -> dump -> reconstruction),
// which prints what the image model finds.
#include "oem_tool_hw3.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_check.h"
#include "oem_common.h"
#include "oem_compile.h"
#include "oem_image.h"
#include "oem_image_file.h"
#include "oem_inspect_action.h"
#include "oem_out.h"
#include "oem_report.h"
#include "oem_resource_map.h"

/* ---------------------------------------------------------------- state */

#define OEM_RC_LIST_MAX IMAGE_TABLES_MAX
#define DIFF_DATA_BUF_SIZE IMAGE_BUF_SIZE
#define DIFF_DATA_LEN_MAX IMAGE_TAIL_MAX // bytes the image may carry after the block
#define LINE_BUF_SIZE (CONFIG_LINE_MAX + 1)
#define DEFAULT_IMAGE_NAME "oem.bin"
#define RC_HDR_LEN ((uint16_t)IMAGE_HDR_LEN)
#define RC_LEN ((uint16_t)IMAGE_TABLE_LEN)
#define RC_BODY_LEN ((uint16_t)IMAGE_BODY_LEN)
#define RC_FULL_LENGTH RC_BODY_LEN // `length` of a table stored whole
#define RC_PIN_MAX 62
#define BLOCK_LEN ((uint16_t)IMAGE_BLOCK_LEN)
#define FREE_PIN 0xFF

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

// What the compiler works on: a tool state and a block (the run's own, or
// a scratch pair), and where the first error goes.
typedef struct _compile_state_t {
    oem_tool_info_t *tool;
    iot_oem_cfg_t *cfg;
    compile_error_t *error;
    uint8_t failed;
    compile_trace_t *trace; // where each byte came from, with checks on; else NULL
    int copied_base;        // the base a d_hw_ver line copied, -1 for none
    uint8_t sig_type;       // the signal of the last pin line
} compile_state_t;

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

// Frees the tables of a tool state; `keep` is a table it does not own.
static void release_tables(oem_tool_info_t *tool, const iot_board_info_v1_t *keep)
{
    for (int i = 0; i < OEM_RC_LIST_MAX; i++) {
        if (tool->rc_list[i] != keep)
            free(tool->rc_list[i]);
        tool->rc_list[i] = NULL;
    }
    tool->rc_cnt = 0;
    tool->rc.rc_ptr = NULL;
}

void oem_tool_release(void)
{
    // After an inspection entry 0 is the block's own table, not ours.
    release_tables(&oem_tool, &oemcfg.board_cfg_v1);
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

// The hardware versions of the first `count` tables, for the base rules.
static void list_versions(const oem_tool_info_t *tool, int count, uint32_t *versions)
{
    for (int i = 0; i < count; i++)
        versions[i] = tool->rc_list[i]->hdr.hw_version;
}

// Records the first error of a compile; always returns the failed status.
static uint8_t compile_fail(compile_state_t *st, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static uint8_t compile_fail(compile_state_t *st, const char *format, ...)
{
    if (!st->failed) {
        va_list args;
        va_start(args, format);
        vsnprintf(st->error->message, sizeof st->error->message, format, args);
        va_end(args);
        st->error->line = st->tool->line_num;
        st->error->table = (int32_t)st->tool->rc_cnt - 1;
        st->failed = 1;
    }
    return 1;
}

/* ---------------------------------------------------------------- reader */

// Lines come from a file or from text in memory, the same way: at most
// size - 1 bytes, up to and including a line feed.
typedef struct _line_reader_t {
    FILE *fp;
    const char *text;
    size_t len;
    size_t pos;
} line_reader_t;

static bool read_line(line_reader_t *r, char *line, int size)
{
    if (r->fp)
        return fgets(line, size, r->fp) != NULL;
    if (r->pos >= r->len)
        return false;
    size_t left = r->len - r->pos, n = (size_t)size - 1;
    if (left < n)
        n = left;
    const char *start = r->text + r->pos;
    const char *end = (const char *)memchr(start, '\n', n);
    if (end)
        n = (size_t)(end - start) + 1;
    memcpy(line, start, n);
    line[n] = '\0';
    r->pos += n;
    return true;
}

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

static uint8_t open_resource_table(compile_state_t *st)
{
    oem_tool_info_t *tool = st->tool;
    if (tool->rc_cnt >= OEM_RC_LIST_MAX)
        return compile_fail(st, "too many resource tables, line:%d", tool->line_num);
    iot_board_info_v1_t *rc = (iot_board_info_v1_t *)malloc(sizeof *rc);
    if (!rc)
        return compile_fail(st, "not enough memory");
    memset(rc, 0xFF, sizeof *rc);
    tool->rc_list[tool->rc_cnt] = rc;
    tool->rc.rc_ptr = rc;
    tool->rc.device_last = 0;
    tool->rc.pin_idx = 0;
    tool->rc.core_last = 0;
    if (st->trace)
        trace_table_opened(st->trace, tool->rc_cnt);
    tool->rc_cnt++;
    return 0;
}

// The category code of a category line, CATEGORY_MAX for a word that is
// no keyword; an rc_hdr line opens its table here.
static uint8_t get_category_info(compile_state_t *st, char *buf)
{
    char *cursor = buf;
    const char *word = next_token(&cursor);
    for (uint8_t code = 0; code < CATEGORY_COUNT; code++) {
        const char *keyword = oem_category_map[code].keyword;
        // The first letter rules out most keywords without a call.
        if (word[0] != keyword[0] || strcmp(word, keyword) != 0)
            continue;
        if (code == CATEGORY_RC_HDR && open_resource_table(st) != 0)
            return CATEGORY_MAX;
        return code;
    }
    return CATEGORY_MAX;
}

static uint8_t get_detail_info(compile_state_t *st, char *buf, uint8_t category);
static uint8_t apply_detail_tokens(compile_state_t *st, char *const tokens[3],
                                   uint8_t category);
static uint8_t rc_data_merge(compile_state_t *st);

// The first three tokens of a detail line; the cursor is left at the rest.
static void split_detail_line(char **cursor, char *tokens[3])
{
    for (int i = 0; i < 3; i++)
        tokens[i] = next_token(cursor);
}

// A detail line, and with checks on what it asked for and what it changed:
// the `len` bytes at offset `at` of the text the reader reads.
static uint8_t handle_detail_line(compile_state_t *st, char *line, uint8_t category, size_t at,
                                  size_t len)
{
    oem_tool_info_t *tool = st->tool;
    if (!st->trace)
        return get_detail_info(st, line, category);
    char *cursor = line;
    char *tokens[3];
    split_detail_line(&cursor, tokens);
    trace_line_begin(st->trace, at, len, true, category, (int)tool->rc_cnt - 1, st->cfg,
                     tool->rc.device_last);
    st->copied_base = -1;
    if (apply_detail_tokens(st, tokens, category) != 0)
        return 1;
    trace_line_end(st->trace, tool->rc.rc_ptr, st->cfg, st->copied_base, st->sig_type);
    return 0;
}

// Reads every line and fills the block and the tables; the merge is the
// caller's next step.
static uint8_t read_board_lines(compile_state_t *st, line_reader_t *reader)
{
    oem_tool_info_t *tool = st->tool;
    memset(tool->buf.buf, 0xFF, sizeof tool->buf.buf);
    char line[LINE_BUF_SIZE];
    uint8_t category = CATEGORY_MAX;
    for (size_t at = reader->pos; read_line(reader, line, sizeof line); at = reader->pos) {
        tool->line_num++;
        if (is_comments_and_blankline(line))
            continue;
        chomp_trailing_whitespace(line);
        if (is_whitespace_char(line[0])) {
            if (category == CATEGORY_MAX)
                return compile_fail(st, "no category for this line, line:%d", tool->line_num);
            if (handle_detail_line(st, line, category, at, reader->pos - at) != 0)
                return 1;
            continue;
        }
        if (st->trace)
            trace_line_begin(st->trace, at, reader->pos - at, false, CATEGORY_MAX,
                             (int)tool->rc_cnt - 1, st->cfg, 0);
        category = get_category_info(st, line);
        if (st->failed)
            return 1;
        if (category == CATEGORY_MAX)
            return compile_fail(st, "ini file category data error, lines:%d", tool->line_num);
    }
    return 0;
}

// With checks on, the findings of what was compiled; when the compile
// stopped at an error, those of the lines read, before its message.
static void report_board_findings(compile_state_t *st, const char *name, bool complete)
{
    if (!st->trace)
        return;
    check_findings_t findings = {NULL, 0, 0, NULL, 0};
    check_board(st->trace, st->tool->rc_list, st->tool->rc_cnt, complete, &findings);
    check_print(name, &findings);
    trace_release(st->trace);
    st->trace = NULL;
    if (complete)
        check_stop_if_failed(name, &findings);
    else
        check_findings_release(&findings);
}

// The whole file, for the checks.
static char *read_source(FILE *fp, size_t *len)
{
    size_t cap = 65536;
    char *text = (char *)malloc(cap);
    *len = 0;
    while (text) {
        *len += fread(text + *len, 1, cap - *len, fp);
        if (*len < cap)
            return text;
        char *grown = (char *)realloc(text, cap * 2);
        if (!grown)
            free(text);
        text = grown;
        cap *= 2;
    }
    die("not enough memory");
}

// A compile error as a finding, at the line of the file it names.
static void print_compile_error(const char *name, const char *source, size_t len,
                                const compile_error_t *e)
{
    const char *line = source, *end = source + len;
    for (uint32_t n = 1; n < e->line && line < end; n++) {
        const char *feed = (const char *)memchr(line, '\n', (size_t)(end - line));
        line = feed ? feed + 1 : end;
    }
    const char *feed = (const char *)memchr(line, '\n', (size_t)(end - line));
    size_t line_len = (size_t)((feed ? feed : end) - line);
    check_print_compile_error(name, e->line && line < end ? line : NULL, line_len, e);
}

void load_database_hw(const char *filename)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    start_fresh_build();
    // Binary, so that every system reads the same bytes: where text mode
    // means something (Windows) it would drop carriage returns before line
    // feeds and stop at 0x1A; on POSIX systems the two modes are one.
    FILE *fp = open_action_file(name, "rb");
    if (!fp)
        die("error opening %s: %s", name, strerror(errno));
    compile_error_t error = {};
    compile_state_t st = {&oem_tool, &oemcfg, &error, 0, NULL, -1, SIGNAL_MAX};
    line_reader_t reader = {fp, NULL, 0, 0};
    // With checks on, the file is read whole first: the findings point
    // into it.
    static char *source;
    free(source);
    source = NULL;
    if (checks_on()) {
        source = read_source(fp, &reader.len);
        reader = {NULL, source, reader.len, 0};
        st.trace = trace_start(source, reader.len);
    }
    bool lines_ok = read_board_lines(&st, &reader) == 0;
    // fgets() also gives up on a read error; that must not pass for the end.
    if (lines_ok && ferror(fp)) {
        report_board_findings(&st, name, false);
        die("error reading %s: %s", name, strerror(errno));
    }
    if (!lines_ok || rc_data_merge(&st) != 0) {
        report_board_findings(&st, name, false);
        if (source)
            print_compile_error(name, source, reader.len, &error);
        die("%s", error.message);
    }
    report_board_findings(&st, name, true);
    close_action_file();
}

/* ---------------------------------------------------------- detail lines */

// A token the line's form needs; missing, it fails the compile.
static bool has_value(compile_state_t *st, const char *token)
{
    if (token)
        return true;
    compile_fail(st, "missing value, line:%d", st->tool->line_num);
    return false;
}

// The standard decimal conversion: leading white space and a sign are
// accepted, digits run up to the first other character, none give 0.
// Callers cut the value to the width of its destination.
// Read in 64 bits on every platform, so that a value means the same
// wherever the board is built.
static long long decimal_value(const char *token)
{
    return strtoll(token, NULL, 10);
}

// A key a section does not know is ignored.
static uint8_t set_general_key(compile_state_t *st, const char *key, const char *value)
{
    iot_oem_cfg_t *cfg = st->cfg;
    int which = resource_key_of_word(key, CATEGORY_GENERAL);
    if (which < 0)
        return 0;
    if (!has_value(st, value))
        return 1;
    uint32_t number = resource_key_cut(which, (uint64_t)decimal_value(value));
    switch (which) {
    case KEY_BID: cfg->board_id = number; break;
    case KEY_MID: cfg->base_cfg.module_type = number; break;
    case KEY_VID: {
        // Two characters packed as a number: the first one is the high byte.
        const unsigned char *code = (const unsigned char *)value;
        cfg->misc_cfg.vendor_id = (uint16_t)(code[0] << 8 | code[1]);
        break;
    }
    default: cfg->board_cfg_ver = number; break;
    }
    return 0;
}

static uint8_t copy_base_table_body(compile_state_t *st, iot_board_info_v1_t *rc)
{
    oem_tool_info_t *tool = st->tool;
    uint32_t versions[OEM_RC_LIST_MAX];
    int before = tool->rc_cnt - 1;
    list_versions(tool, before, versions);
    int base = image_walk_base(versions, before, rc->hdr.diff_hw_ver);
    if (base < 0)
        return compile_fail(st, "diff hw version not match, line:%d", tool->line_num);
    copy_table_body(rc, tool->rc_list[base]);
    st->copied_base = base;
    return 0;
}

static uint8_t set_rc_hdr_key(compile_state_t *st, const char *key, const char *value)
{
    iot_board_info_v1_t *rc = st->tool->rc.rc_ptr;
    int which = resource_key_of_word(key, CATEGORY_RC_HDR);
    if (which < 0)
        return 0;
    if (!has_value(st, value))
        return 1;
    if (st->trace)
        trace_region(st->trace, rc, 0, sizeof rc->hdr);
    switch (which) {
    case KEY_HW_VER: rc->hdr.hw_version = (uint32_t)oem_atoi(value); break;
    case KEY_MODE: rc->hdr.mode = decimal_value(value) != 0 ? 1 : 0; break;
    default:
        rc->hdr.diff_hw_ver = (uint32_t)oem_atoi(value);
        // A differential table starts from its base at this line, so the
        // peripheral sections that follow edit the copy.
        if (rc->hdr.mode != 0)
            return copy_base_table_body(st, rc);
        break;
    }
    return 0;
}

static uint8_t rc_quantity_boundary_check(compile_state_t *st, uint8_t category, uint8_t number)
{
    if (number > oem_category_map[category].highest_device)
        return compile_fail(st, "device number exceeds maximum, device:%s, number:%d\n",
                            g_category_string[category], number);
    return 0;
}

// The first slot that already holds this GPIO number, or else the first
// free one: used slots are always slots 0 to k. NULL when all are taken.
static iot_pin_cfg_v1_t *find_pin_slot(compile_state_t *st, iot_board_info_v1_t *rc,
                                       uint8_t gpio)
{
    for (uint8_t i = 0; i < RC_PIN_MAX; i++) {
        if (rc->pin[i].gpio == gpio || rc->pin[i].gpio == FREE_PIN) {
            st->tool->rc.pin_idx = i;
            if (st->trace)
                trace_region(st->trace, rc, offsetof(iot_board_info_v1_t, pin) + sizeof rc->pin[0] * i,
                             sizeof rc->pin[i]);
            return &rc->pin[i];
        }
    }
    compile_fail(st, "not enough structural space, line:%d", st->tool->line_num);
    return NULL;
}

static uint8_t set_peripheral_allot(compile_state_t *st, uint8_t category, uint8_t number,
                                    uint8_t core, uint8_t purpose)
{
    iot_board_info_v1_t *rc = st->tool->rc.rc_ptr;
    if (category == CATEGORY_GPIO) {
        iot_pin_cfg_v1_t *pin = find_pin_slot(st, rc, number);
        if (!pin)
            return 1;
        pin->gpio = number;
        pin->core = core;
        pin->purpose = purpose;
        // Re-allotting a pin inherited from the base drops its old routing.
        if (rc->hdr.mode != 0) {
            pin->inid = NO_MATRIX_SIGNAL;
            pin->outid = NO_MATRIX_SIGNAL;
            pin->func = 0xFF;
        }
    } else if (oem_category_map[category].entries != 0) {
        iot_peripheral_cfg_v1_t *entry =
            const_cast<iot_peripheral_cfg_v1_t *>(resource_entry(rc, category, number));
        if (st->trace)
            trace_region(st->trace, rc, (size_t)((const uint8_t *)entry - (const uint8_t *)rc),
                         sizeof *entry);
        entry->core = core;
        entry->purpose = purpose;
    }
    return 0;
}

static uint8_t set_gpio_matrix_signal(compile_state_t *st, uint8_t category, uint8_t number,
                                      const char *str, uint8_t gpio, uint8_t core);

static bool is_decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

static uint8_t set_allotment_line(compile_state_t *st, uint8_t category, char *const tokens[3])
{
    if (!has_value(st, tokens[1]) || !has_value(st, tokens[2]))
        return 1;
    uint8_t number = (uint8_t)decimal_value(tokens[0]);
    uint8_t core = (uint8_t)decimal_value(tokens[1]);
    uint8_t purpose = (uint8_t)decimal_value(tokens[2]);
    if (rc_quantity_boundary_check(st, category, number) != 0 ||
        set_peripheral_allot(st, category, number, core, purpose) != 0)
        return 1;
    st->tool->rc.device_last = number;
    st->tool->rc.core_last = core;
    return 0;
}

static uint8_t set_pin_line(compile_state_t *st, uint8_t category, char *const tokens[3])
{
    oem_tool_info_t *tool = st->tool;
    if (!has_value(st, tokens[1]))
        return 1;
    uint8_t gpio = (uint8_t)decimal_value(tokens[1]);
    // 0xFF marks a free slot in the image; it can never name a pin.
    if (gpio == FREE_PIN)
        return compile_fail(st, "gpio number error, line:%d", tool->line_num);
    if (set_gpio_matrix_signal(st, category, tool->rc.device_last, tokens[0], gpio,
                               tool->rc.core_last) != 0)
        return compile_fail(st, "signal info error, line:%d", tool->line_num);
    return 0;
}

static uint8_t get_detail_info(compile_state_t *st, char *buf, uint8_t category)
{
    char *cursor = buf;
    char *tokens[3];
    split_detail_line(&cursor, tokens);
    return apply_detail_tokens(st, tokens, category);
}

static uint8_t apply_detail_tokens(compile_state_t *st, char *const tokens[3], uint8_t category)
{
    if (category == CATEGORY_GENERAL)
        return set_general_key(st, tokens[0], tokens[1]);
    if (category == CATEGORY_RC_HDR)
        return set_rc_hdr_key(st, tokens[0], tokens[1]);
    if (!st->tool->rc.rc_ptr)
        return compile_fail(st, "no resource table for this line, line:%d", st->tool->line_num);
    if (is_decimal_digit(tokens[0][0]))
        return set_allotment_line(st, category, tokens);
    return set_pin_line(st, category, tokens);
}

/* ------------------------------------------------------- signal mapping */

// The first word that matches decides: a word of another category names
// no signal. A prefixed word replaces the device number with its own.
static uint8_t signal_type_of_word(compile_state_t *st, uint8_t category, const char *str,
                                   uint8_t *number)
{
    uint8_t word_category = CATEGORY_MAX;
    uint8_t type = resource_signal_of_word(str, &word_category);
    if (type == SIGNAL_MAX || word_category != category)
        return SIGNAL_MAX;
    const signal_map_t *w = &oem_signal_map[type];
    if (w->prefixed) {
        *number = (uint8_t)decimal_value(str + iot_strlen(w->word));
        if (rc_quantity_boundary_check(st, category, *number) != 0)
            return SIGNAL_MAX;
    }
    return type;
}

static uint8_t get_matrix_signal_inid(uint8_t sig_type, uint8_t number)
{
    return resource_signal_inid(sig_type, number);
}

static uint8_t get_matrix_signal_outid(uint8_t sig_type, uint8_t number)
{
    return resource_signal_outid(sig_type, number);
}

static uint8_t gpio_func_sel(uint8_t)
{
    return 0;
}

// The core is not stored: pin slots get their core only from gpio
// allotment lines (or from the base table).
static uint8_t set_gpio_matrix_signal(compile_state_t *st, uint8_t category, uint8_t number,
                                      const char *str, uint8_t gpio, [[maybe_unused]] uint8_t core)
{
    uint8_t func = gpio_func_sel(gpio);
    uint8_t sig_type = signal_type_of_word(st, category, str, &number);
    st->sig_type = sig_type;
    if (st->failed)
        return 1;
    if (sig_type == SIGNAL_MAX)
        return compile_fail(st, "signal type error, category:%s, signal str:%s\n",
                            g_category_string[category], str);
    uint8_t outid = get_matrix_signal_outid(sig_type, number);
    uint8_t inid = get_matrix_signal_inid(sig_type, number);

    iot_pin_cfg_v1_t *pin = find_pin_slot(st, st->tool->rc.rc_ptr, gpio);
    if (!pin)
        return 1;
    pin->gpio = gpio;
    pin->func = func;
    if (inid != NO_MATRIX_SIGNAL)
        pin->inid = inid;
    if (outid != NO_MATRIX_SIGNAL)
        pin->outid = outid;
    return 0;
}

/* ----------------------------------------------------------------- merge */

static void append_to_buffer(oem_tool_info_t *tool, const void *data, uint16_t len)
{
    memcpy(tool->buf.buf + tool->buf.len_total, data, len);
    tool->buf.len_total = (uint16_t)(tool->buf.len_total + len);
}

// Appends rc's header and one diff record per run of bytes in which rc's
// body differs from rc_d's. Runs less than 4 equal bytes apart are joined:
// a record head costs 4 bytes, so splitting would not save anything.
static uint8_t genereate_diff_content(oem_tool_info_t *tool, iot_board_info_v1_t *rc,
                                      iot_board_info_v1_t *rc_d)
{
    const uint16_t len_hdr = RC_HDR_LEN, len_rc = RC_LEN, len_diff = 4;
    const uint8_t *cur = table_bytes(rc), *base = table_bytes(rc_d);
    append_to_buffer(tool, cur, len_hdr);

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
        append_to_buffer(tool, &head, len_diff);
        append_to_buffer(tool, cur + idx_0, idx_d);
        idx_0 = idx_1;
    }
    return 0;
}

// The chain walk rebuilds a differential table on its base by one rule, a
// device by another; both must see the same body. The base's index, or -1
// with the error recorded.
static int find_unambiguous_base(compile_state_t *st, const iot_board_info_v1_t *rc, int index)
{
    oem_tool_info_t *tool = st->tool;
    uint32_t version = rc->hdr.diff_hw_ver;
    uint32_t versions[OEM_RC_LIST_MAX];
    list_versions(tool, index, versions);
    int first = image_walk_base(versions, index, version);
    if (first < 0) {
        compile_fail(st, "diff hw version(0x%08x) not match\n", version);
        return -1;
    }
    int nearest = image_device_base(versions, index, version);
    if (memcmp(table_bytes(tool->rc_list[first]) + RC_HDR_LEN,
               table_bytes(tool->rc_list[nearest]) + RC_HDR_LEN, RC_BODY_LEN) != 0) {
        compile_fail(st, "diff hw version(0x%08x) is ambiguous\n", version);
        return -1;
    }
    return first;
}

static uint8_t rc_data_merge(compile_state_t *st)
{
    oem_tool_info_t *tool = st->tool;
    if (tool->rc_cnt == 0)
        return compile_fail(st, "no resource table defined");
    if (tool->rc_list[0]->hdr.mode != 0) {
        compile_fail(st, "first resource table must be full");
        st->error->table = 0;
        return 1;
    }

    for (uint8_t index = 0; index < tool->rc_cnt; index++) {
        iot_board_info_v1_t *rc = tool->rc_list[index];
        uint16_t buf_index_last = tool->buf.len_total;
        if (rc->hdr.mode == 0) {
            if (index != 0)
                append_to_buffer(tool, rc, RC_LEN);
            rc->hdr.length = RC_FULL_LENGTH;
        } else {
            int diff_index = find_unambiguous_base(st, rc, index);
            if (diff_index < 0) {
                st->error->table = index;
                return 1;
            }
            genereate_diff_content(tool, rc, tool->rc_list[diff_index]);
            rc->hdr.length = (uint16_t)(tool->buf.len_total - buf_index_last - RC_HDR_LEN);
        }
        if (tool->buf.len_total > DIFF_DATA_LEN_MAX) {
            compile_fail(st, "diff data length exceeded the limit\n");
            st->error->table = index;
            return 1;
        }
        rc->hdr.have_next = index + 1 < tool->rc_cnt;
        rc->hdr.crc = image_table_crc(rc);
        // The header in the buffer was copied before it was sealed.
        if (index != 0)
            memcpy(tool->buf.buf + buf_index_last, &rc->hdr, RC_HDR_LEN);
    }
    st->cfg->board_cfg_v1 = *tool->rc_list[0];
    return 0;
}

/* ------------------------------------------------------ scratch compile */

// A second tool state and block, so that a check compile leaves the run's
// own untouched.
static oem_tool_info_t scratch_tool;
static iot_oem_cfg_t scratch_cfg;

bool oem_compile_text(const char *text, size_t len, uint8_t *image, uint32_t *image_len,
                      compile_error_t *error)
{
    memset(&scratch_tool, 0, sizeof scratch_tool);
    memset(&scratch_cfg, 0, sizeof scratch_cfg);
    error->line = 0;
    error->table = -1;
    error->message[0] = '\0';
    compile_state_t st = {&scratch_tool, &scratch_cfg, error, 0, NULL, -1, SIGNAL_MAX};
    line_reader_t reader = {NULL, text, len, 0};
    bool ok = read_board_lines(&st, &reader) == 0 && rc_data_merge(&st) == 0;
    if (ok) {
        scratch_cfg.base_cfg.oem_crc = image_block_check(&scratch_cfg);
        memcpy(image, &scratch_cfg, BLOCK_LEN);
        memcpy(image + BLOCK_LEN, scratch_tool.buf.buf, scratch_tool.buf.len_total);
        *image_len = BLOCK_LEN + (uint32_t)scratch_tool.buf.len_total;
    }
    release_tables(&scratch_tool, NULL);
    return ok;
}

/* ---------------------------------------------------------------- writer */

[[noreturn]] static void die_write_error(int error)
{
    die("error write oem.bin: %s", strerror(error));
}

void save_database_hw(const char *filename)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    oemcfg.base_cfg.oem_crc = image_block_check(&oemcfg);
    int error_number = 0;
    if (image_file_write(name, &oemcfg, BLOCK_LEN, oem_tool.buf.buf, oem_tool.buf.len_total,
                         &error_number) != IMAGE_FILE_OK)
        die_write_error(error_number);
}

/* ------------------------------------------------------------ inspector */

// The image an inspection read becomes the run's: the block, its tables in
// the tool state's list as a walk that read them one by one would have left
// them, and the chain at the start of the buffer, where a build leaves it
// for a following --output=.
void oem_image_adopt_hw(const uint8_t *image, const image_chain_t *chain)
{
    start_fresh_inspection();
    memcpy(&oemcfg, image, BLOCK_LEN);
    oem_tool.rc_list[0] = &oemcfg.board_cfg_v1;
    for (uint32_t i = 1; i < chain->count; i++) {
        iot_board_info_v1_t *copy = (iot_board_info_v1_t *)malloc(sizeof *copy);
        if (!copy)
            die("not enough memory");
        *copy = chain->table[i].rc;
        oem_tool.rc_list[i] = copy;
    }
    oem_tool.rc_cnt = (uint8_t)(chain->count - 1);
    uint16_t chain_len = (uint16_t)(chain->end - BLOCK_LEN);
    memcpy(oem_tool.buf.buf, image + BLOCK_LEN, chain_len);
    oem_tool.buf.len_total = chain_len;
}

void oem_bin_file_parse_versions_hw(const char *filename, const hw_ver_choice_t *choice)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    out_buf_t *o = out_report();
    FILE *fp = inspect_file_open(name);
    report_print_opened(o, name);
    inspection_t *in = inspect_file_read(fp, name, choice);
    report_print(o, in);
    if (in->stage == INSPECT_DONE)
        oem_image_adopt_hw(in->image, &in->chain);
    inspect_file_finish(in, name);
}

void oem_bin_file_parse_hw(const char *filename)
{
    hw_ver_choice_t version_2 = {HW_VER_ONE, 2};
    oem_bin_file_parse_versions_hw(filename, &version_2);
}
