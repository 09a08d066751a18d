// The consistency checks. Each is a function over the compile's trace and
// tables, or over an image, that adds findings; one switch calls them.
#include "oem_check.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_common.h"
#include "oem_escape.h"
#include "oem_out.h"
#include "oem_resource_map.h"

#define CHECK_INFO(id, name, severity) {name, SEVERITY_##severity},
const check_info_t oem_checks[CHECK_COUNT] = {OEM_CHECKS(CHECK_INFO)};
#undef CHECK_INFO

#define FIRST_IMAGE_CHECK CHECK_DUPLICATE_GPIO
#define FREE 0xFF
#define PIN_SLOTS 62

/* --------------------------------------------------------------- options */

static bool checks_enabled;
static bool checks_strict;
static bool check_disabled[CHECK_COUNT];

static int check_by_name(const char *name, size_t len)
{
    for (int i = 0; i < CHECK_COUNT; i++)
        if (strlen(oem_checks[i].name) == len && strncmp(oem_checks[i].name, name, len) == 0)
            return i;
    return -1;
}

// Calls on each name of a comma-separated list; an unknown one ends the run.
static void apply_names(const char *list, bool enable_only)
{
    bool named[CHECK_COUNT] = {false};
    bool any = false;
    for (const char *p = list;;) {
        const char *end = strchr(p, ',');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (enable_only && len == 6 && strncmp(p, "strict", 6) == 0) {
            checks_strict = true;
        } else {
            int id = check_by_name(p, len);
            if (id < 0)
                die("unknown check, name:%.*s", (int)len, p);
            named[id] = true;
            any = true;
        }
        if (!end)
            break;
        p = end + 1;
    }
    for (int i = 0; i < CHECK_COUNT && any; i++) {
        if (enable_only)
            check_disabled[i] = !named[i];
        else if (named[i])
            check_disabled[i] = true;
    }
}

bool is_check_option(const char *arg)
{
    return strcmp(arg, "--check") == 0 || starts_with(arg, "--check=") ||
           starts_with(arg, "--no-check=");
}

bool check_option(const char *arg)
{
    if (strcmp(arg, "--check") == 0) {
        checks_enabled = true;
        memset(check_disabled, 0, sizeof check_disabled);
    } else if (starts_with(arg, "--check=")) {
        checks_enabled = true;
        memset(check_disabled, 0, sizeof check_disabled);
        apply_names(arg + 8, true);
    } else if (starts_with(arg, "--no-check=")) {
        apply_names(arg + 11, false);
    } else {
        return false;
    }
    return true;
}

bool checks_on(void)
{
    return checks_enabled;
}

void checks_reset(void)
{
    checks_enabled = false;
    checks_strict = false;
    memset(check_disabled, 0, sizeof check_disabled);
}

/* ------------------------------------------------------------- findings */

void check_findings_release(check_findings_t *findings)
{
    free(findings->items);
    memset(findings, 0, sizeof *findings);
}

static check_finding_t *add_finding(check_findings_t *out, uint8_t check)
{
    if (out->count == out->cap) {
        uint32_t cap = out->cap ? out->cap * 2 : 32;
        check_finding_t *items = (check_finding_t *)realloc(out->items, cap * sizeof *items);
        if (!items)
            die("not enough memory");
        out->items = items;
        out->cap = cap;
    }
    check_finding_t *f = &out->items[out->count++];
    memset(f, 0, sizeof *f);
    f->check = check;
    f->table = -1;
    return f;
}

// Text is shown by the plain-text rule, so a finding is one readable line.
static char *put_escaped_byte(char *p, unsigned char c)
{
    return put_plain_byte(p, c);
}

// A quoted word, cut with "..." where it does not fit.
static void escape(char *dst, size_t size, const char *src)
{
    *put_plain_cut(dst, size - 1, src) = '\0';
}

// A file name, whole.
static void out_escaped(out_buf_t *o, const char *text)
{
    out_plain(o, text, strlen(text));
}

/* ------------------------------------------------------- compile checks */

typedef struct _board_context_t {
    const compile_trace_t *trace;
    iot_board_info_v1_t *const *tables;
    int count;
    check_findings_t *out;
} board_context_t;

static const trace_line_t *line_at(const board_context_t *c, uint32_t index)
{
    return &c->trace->lines[index - 1];
}

static const char *tok(const board_context_t *c, const trace_line_t *l, int k)
{
    return c->trace->text + l->token_at[k];
}

static void copy_text(char *dst, size_t size, const char *src)
{
    size_t n = strlen(src);
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

static void line_finding(const board_context_t *c, uint8_t check, uint32_t index,
                         uint32_t note_index, const char *note, const char *format, ...)
    __attribute__((format(printf, 6, 7)));

static void line_finding(const board_context_t *c, uint8_t check, uint32_t index,
                         uint32_t note_index, const char *note, const char *format, ...)
{
    check_finding_t *f = add_finding(c->out, check);
    const trace_line_t *l = line_at(c, index);
    f->line = l->line;
    f->table = l->table;
    // A message without conversions is copied as it is: printf costs more.
    if (!strchr(format, '%')) {
        copy_text(f->message, sizeof f->message, format);
    } else {
        va_list args;
        va_start(args, format);
        vsnprintf(f->message, sizeof f->message, format, args);
        va_end(args);
    }
    if (note_index) {
        f->note_line = line_at(c, note_index)->line;
        copy_text(f->note, sizeof f->note, note);
    }
}

// "uart 0 tx", the signal a matrix number stands for.
static void signal_name(char *dst, size_t size, bool input, uint8_t id)
{
    uint8_t type, number;
    if (!resource_signal_of_matrix(input, id, &type, &number)) {
        snprintf(dst, size, "%s %u", input ? "input" : "output", id);
        return;
    }
    const signal_map_t *w = &oem_signal_map[type];
    if (w->prefixed)
        snprintf(dst, size, "%s %s%u", oem_category_map[w->category].keyword, w->word, number);
    else
        snprintf(dst, size, "%s %u %s", oem_category_map[w->category].keyword, number, w->word);
}

// A line of table `table` wrote the byte, not one of the base it copied.
static bool own_writer(const board_context_t *c, int table, uint32_t writer)
{
    return writer != 0 && line_at(c, writer)->table == table;
}

static void check_signal_replaced(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->kind != LINE_PIN || l->sig_type == SIGNAL_MAX)
        return;
    const uint8_t ids[2] = {resource_signal_inid(l->sig_type, l->device),
                            resource_signal_outid(l->sig_type, l->device)};
    for (int d = 0; d < 2; d++) {
        uint8_t old = l->before[3 + d];
        uint32_t writer = l->before_line[3 + d];
        if (ids[d] == FREE || old == FREE || old == ids[d] || !own_writer(c, l->table, writer))
            continue;
        char now[48], was[48];
        signal_name(now, sizeof now, d == 0, ids[d]);
        signal_name(was, sizeof was, d == 0, old);
        char note[96];
        snprintf(note, sizeof note, "%s was put on GPIO %u here", was, l->gpio);
        line_finding(c, CHECK_SIGNAL_REPLACED, i, writer, note, "%s replaces %s on GPIO %u", now,
                     was, l->gpio);
    }
}

static void check_gpio_range(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->kind == LINE_PIN && l->tokens >= 2 && l->written_gpio > 127)
        line_finding(c, CHECK_GPIO_RANGE, i, 0, NULL, "GPIO %lld is above 127", l->written_gpio);
}

static void check_no_matrix_number(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->kind != LINE_PIN || l->sig_type == SIGNAL_MAX)
        return;
    if (resource_signal_inid(l->sig_type, l->device) != FREE ||
        resource_signal_outid(l->sig_type, l->device) != FREE)
        return;
    const signal_map_t *w = &oem_signal_map[l->sig_type];
    line_finding(c, CHECK_NO_MATRIX_NUMBER, i, 0, NULL,
                 "%s %u %s has no matrix signal: GPIO %u gets only its function",
                 oem_category_map[w->category].keyword, l->device, w->word, l->gpio);
}

static void check_allotted_twice(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->kind != LINE_ALLOT)
        return;
    bool gpio = l->category == CATEGORY_GPIO;
    if (!gpio && oem_category_map[l->category].entries == 0)
        return;
    int core_at = gpio ? 1 : 0, purpose_at = gpio ? 5 : 1;
    uint32_t writer = l->before_line[core_at];
    if (!own_writer(c, l->table, writer))
        return;
    uint8_t core = (uint8_t)strtoll(tok(c, l, 1), NULL, 10);
    uint8_t purpose = (uint8_t)strtoll(tok(c, l, 2), NULL, 10);
    if (core == l->before[core_at] && purpose == l->before[purpose_at])
        return;
    char note[96];
    snprintf(note, sizeof note, "first allotted here, core %u, purpose %u", l->before[core_at],
             l->before[purpose_at]);
    line_finding(c, CHECK_ALLOTTED_TWICE, i, writer, note,
                 "%s %u is allotted again, core %u, purpose %u",
                 oem_category_map[l->category].keyword, l->number, core, purpose);
}

// What a field takes, and what a token cut to it leaves there.
static void field_of_token(const board_context_t *c, const trace_line_t *l, int k,
                           const char **takes, char *stored, size_t size)
{
    const char *text = tok(c, l, k);
    long long v = strtoll(text, NULL, 10);
    *takes = "a decimal number from 0 to 255";
    snprintf(stored, size, "%u", (unsigned)(uint8_t)v);
    int key = l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR ? l->key : -1;
    if (key < 0) {
        if (l->kind == LINE_PIN && k == 0) {
            *takes = "an instance number from 0 to 255 after the word";
            snprintf(stored, size, "%s%u", oem_signal_map[l->sig_type].word, l->device);
        }
        return;
    }
    *takes = oem_key_map[key].takes;
    switch (oem_key_map[key].form) {
    case KEY_DECIMAL:
        snprintf(stored, size, "%u", (unsigned)resource_key_cut(key, (uint64_t)v));
        break;
    case KEY_CHARACTERS: {
        // The two characters the field keeps, shown as the word is.
        char *p = stored;
        *p++ = '\'';
        for (int n = 0; n < 2 && text[n]; n++)
            p = put_escaped_byte(p, (unsigned char)text[n]);
        *PUT_LITERAL(p, "'") = '\0';
        break;
    }
    case KEY_FLAG: snprintf(stored, size, "%d", v != 0 ? 1 : 0); break;
    default: snprintf(stored, size, "0x%08x", (unsigned)oem_atoi(text)); break;
    }
}

static void check_value_cut(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    for (int k = 0; k < 3 && l->cut_token; k++) {
        if (!(l->cut_token & (1u << k)))
            continue;
        char token[64], stored[48];
        const char *takes;
        escape(token, sizeof token, tok(c, l, k));
        field_of_token(c, l, k, &takes, stored, sizeof stored);
        line_finding(c, CHECK_VALUE_CUT, i, 0, NULL, "'%s' is stored as %s: the field takes %s",
                     token, stored, takes);
        return;
    }
}

static bool known_key(const trace_line_t *l)
{
    return (l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR) && l->key >= 0;
}

static void check_unknown_key(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if ((l->kind != LINE_GENERAL && l->kind != LINE_RC_HDR) || l->tab_indent || known_key(l))
        return;
    char key[160];
    escape(key, sizeof key, tok(c, l, 0));
    line_finding(c, CHECK_UNKNOWN_KEY, i, 0, NULL, "unknown key '%s' in %s: the line is ignored",
                 key, l->kind == LINE_GENERAL ? "general" : "rc_hdr");
}

// Tokens a line's form reads: a key and its value, an allotment's three.
static int tokens_read(const trace_line_t *l)
{
    if (l->kind == LINE_CATEGORY)
        return 1;
    return l->kind == LINE_ALLOT ? 3 : 2;
}

static void check_ignored_line(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->tab_indent && (l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR)) {
        line_finding(c, CHECK_IGNORED_LINE, i, 0, NULL,
                     "the line is indented with a tab or other white space than spaces and is "
                     "ignored");
        return;
    }
    // Under a peripheral the compiler reads such a line all the same, as a
    // pin line whose word starts with the tab: that is what to point at.
    if (l->tab_indent) {
        line_finding(c, CHECK_IGNORED_LINE, i, 0, NULL,
                     "the line is indented with a tab or other white space than spaces, which "
                     "becomes part of its first word");
        return;
    }
    int read = tokens_read(l);
    // A trailing "# ..." reads as a note; anything else is lost without a word.
    if (l->tokens > read && read < TRACE_TOKENS && tok(c, l, read)[0] != '#') {
        char extra[160];
        escape(extra, sizeof extra, tok(c, l, read));
        line_finding(c, CHECK_IGNORED_LINE, i, 0, NULL, "'%s' and what follows it is ignored",
                     extra);
    }
}

static void check_foreign_device(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->kind != LINE_PIN || l->sig_type == SIGNAL_MAX || oem_signal_map[l->sig_type].prefixed)
        return;
    const signal_map_t *w = &oem_signal_map[l->sig_type];
    if (l->device_line == 0) {
        line_finding(c, CHECK_FOREIGN_DEVICE, i, 0, NULL,
                     "%s takes device %u, but no allotment of this table chose it", w->word,
                     l->device);
    } else if (l->device_category != w->category) {
        char note[96];
        snprintf(note, sizeof note, "device %u was chosen by this %s allotment", l->device,
                 oem_category_map[l->device_category].keyword);
        line_finding(c, CHECK_FOREIGN_DEVICE, i, l->device_line, note,
                     "%s takes device %u from an allotment of %s, not of %s", w->word, l->device,
                     oem_category_map[l->device_category].keyword,
                     oem_category_map[w->category].keyword);
    }
}

static bool line_owns_something(const board_context_t *c, uint32_t index)
{
    const trace_line_t *l = line_at(c, index);
    if (l->kind == LINE_GENERAL) {
        for (int k = 0; k < 4; k++)
            if (c->trace->key_owner[k] == index)
                return true;
        return false;
    }
    // An allotment whose device number a later pin line takes has an effect.
    return l->owned > 0 || l->used_as_device;
}

static void check_dead_line(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    bool effect_line = l->kind == LINE_ALLOT || l->kind == LINE_PIN ||
                       ((l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR) && known_key(l) &&
                        !l->tab_indent);
    // A value cut to nothing new is value-cut's finding.
    if (!effect_line || l->cut_token || line_owns_something(c, i))
        return;
    line_finding(c, CHECK_DEAD_LINE, i, 0, NULL,
                 "the line has no effect: all it sets is set again later or was so already");
}

static void check_not_stored(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->kind == LINE_ALLOT && oem_category_map[l->category].entries == 0 &&
        l->category != CATEGORY_GPIO)
        line_finding(c, CHECK_NOT_STORED, i, 0, NULL,
                     "the allotment is not stored: zc and pa have no entries in the image");
}

static void check_key_twice(const board_context_t *c, uint32_t i, const trace_line_t *l)
{
    if (l->kind != LINE_GENERAL || !known_key(l))
        return;
    uint32_t first = c->trace->key_first[l->key];
    if (first && first < i)
        line_finding(c, CHECK_KEY_TWICE, i, first, "given first here",
                     "general key %s is given again", tok(c, l, 0));
}

// One check of a single line.
static void run_line_check(const board_context_t *c, uint8_t check, uint32_t i,
                           const trace_line_t *l)
{
    switch (check) {
    case CHECK_SIGNAL_REPLACED: check_signal_replaced(c, i, l); break;
    case CHECK_GPIO_RANGE: check_gpio_range(c, i, l); break;
    case CHECK_NO_MATRIX_NUMBER: check_no_matrix_number(c, i, l); break;
    case CHECK_ALLOTTED_TWICE: check_allotted_twice(c, i, l); break;
    case CHECK_VALUE_CUT: check_value_cut(c, i, l); break;
    case CHECK_UNKNOWN_KEY: check_unknown_key(c, i, l); break;
    case CHECK_IGNORED_LINE: check_ignored_line(c, i, l); break;
    case CHECK_FOREIGN_DEVICE: check_foreign_device(c, i, l); break;
    case CHECK_DEAD_LINE: check_dead_line(c, i, l); break;
    case CHECK_NOT_STORED: check_not_stored(c, i, l); break;
    case CHECK_KEY_TWICE: check_key_twice(c, i, l); break;
    default: break;
    }
}

// The checks of single lines that look at each kind of line, in the order
// of the list of checks; CHECK_COUNT ends each row.
static const uint8_t line_checks[LINE_PIN + 1][8] = {
    // LINE_CATEGORY
    {CHECK_IGNORED_LINE, CHECK_COUNT},
    // LINE_GENERAL
    {CHECK_VALUE_CUT, CHECK_UNKNOWN_KEY, CHECK_IGNORED_LINE, CHECK_DEAD_LINE, CHECK_KEY_TWICE,
     CHECK_COUNT},
    // LINE_RC_HDR
    {CHECK_VALUE_CUT, CHECK_UNKNOWN_KEY, CHECK_IGNORED_LINE, CHECK_DEAD_LINE, CHECK_COUNT},
    // LINE_ALLOT
    {CHECK_ALLOTTED_TWICE, CHECK_VALUE_CUT, CHECK_IGNORED_LINE, CHECK_DEAD_LINE, CHECK_NOT_STORED,
     CHECK_COUNT},
    // LINE_PIN
    {CHECK_SIGNAL_REPLACED, CHECK_GPIO_RANGE, CHECK_NO_MATRIX_NUMBER, CHECK_VALUE_CUT,
     CHECK_IGNORED_LINE, CHECK_FOREIGN_DEVICE, CHECK_DEAD_LINE, CHECK_COUNT},
};
static_assert(LINE_CATEGORY == 0 && LINE_GENERAL == 1 && LINE_RC_HDR == 2 && LINE_ALLOT == 3 &&
                  LINE_PIN == 4,
              "rows in the order of the kinds");

// Checks that need the whole board: they read the final tables.
static bool needs_whole_board(uint8_t check)
{
    switch (check) {
    case CHECK_INPUT_FED_TWICE:
    case CHECK_OUTPUT_FAN_OUT:
    case CHECK_HW_VER_TWICE:
    case CHECK_NO_HW_VER:
    case CHECK_MODE_MISSING:
    case CHECK_NO_CHANGE:
    case CHECK_UNOWNED_SIGNAL:
    case CHECK_CORE_MISMATCH:
    case CHECK_SHARED_PIN:
    case CHECK_DEAD_LINE: return true;
    default: return false;
    }
}

// Every line, through the checks of its kind that are on.
static void check_each_line(const board_context_t *c, bool complete)
{
    uint8_t on[LINE_PIN + 1][8];
    for (int kind = 0; kind <= LINE_PIN; kind++) {
        int n = 0;
        for (const uint8_t *check = line_checks[kind]; *check != CHECK_COUNT; check++)
            if (!check_disabled[*check] && (complete || !needs_whole_board(*check)))
                on[kind][n++] = *check;
        on[kind][n] = CHECK_COUNT;
    }
    for (uint32_t i = 1; i <= c->trace->count; i++) {
        const trace_line_t *l = line_at(c, i);
        // A category line's only check is for words after its keyword.
        if (l->kind == LINE_CATEGORY && l->tokens <= 1)
            continue;
        for (const uint8_t *check = on[l->kind]; *check != CHECK_COUNT; check++)
            run_line_check(c, *check, i, l);
    }
}

/* ---------------------------------------------------- table checks */

// The instance a matrix number belongs to: its category and device.
static bool instance_of(bool input, uint8_t id, uint8_t *category, uint8_t *number)
{
    return resource_instance_of_matrix(input, id, category, number);
}

static uint32_t slot_writer(const board_context_t *c, int t, int slot, int field)
{
    return c->trace->tables[t]->writer[offsetof(iot_board_info_v1_t, pin) + 6 * slot + field];
}

// One matrix number in two slots of a table: inputs fed twice, outputs
// fanned out. Reported at this table's line of the later slot.
static void check_same_signal_twice(const board_context_t *c, uint8_t check, int field)
{
    for (int t = 0; t < c->count; t++) {
        const iot_board_info_v1_t *rc = c->tables[t];
        int8_t first_slot[256];
        memset(first_slot, -1, sizeof first_slot);
        for (int j = 0; j < PIN_SLOTS && rc->pin[j].gpio != FREE; j++) {
            uint8_t id = ((const uint8_t *)&rc->pin[j])[field];
            if (id == FREE)
                continue;
            int i = first_slot[id];
            if (i < 0) {
                first_slot[id] = (int8_t)j;
                continue;
            }
            uint32_t wj = slot_writer(c, t, j, field), wi = slot_writer(c, t, i, field);
            uint32_t at = own_writer(c, t, wj) ? wj : wi, other = at == wj ? wi : wj;
            if (!own_writer(c, t, at))
                continue;
            char name[48], note[96];
            signal_name(name, sizeof name, field == 3, id);
            snprintf(note, sizeof note, "GPIO %u takes it here",
                     at == wj ? rc->pin[i].gpio : rc->pin[j].gpio);
            if (check == CHECK_INPUT_FED_TWICE)
                line_finding(c, check, at, other, note,
                             "input %s (%s) is fed from GPIO %u and GPIO %u",
                             gpio_mtx_in_name(id), name, rc->pin[i].gpio, rc->pin[j].gpio);
            else
                line_finding(c, check, at, other, note, "output %s (%s) drives GPIO %u and GPIO %u",
                             gpio_mtx_out_name(id), name, rc->pin[i].gpio, rc->pin[j].gpio);
        }
    }
}

static uint32_t table_line(const board_context_t *c, int t)
{
    const trace_table_t *tt = c->trace->tables[t];
    return tt->hw_ver_line ? tt->hw_ver_line : tt->rc_hdr_line;
}

static bool has_valid_hw_ver(const board_context_t *c, int t)
{
    const trace_table_t *tt = c->trace->tables[t];
    return tt->hw_ver_line && !(line_at(c, tt->hw_ver_line)->cut_token & 2);
}

static void check_hw_ver_twice(const board_context_t *c)
{
    for (int j = 1; j < c->count; j++) {
        // A table without a version of its own is no-hw-ver's finding.
        if (!has_valid_hw_ver(c, j))
            continue;
        for (int i = 0; i < j; i++) {
            if (c->tables[i]->hdr.hw_version != c->tables[j]->hdr.hw_version)
                continue;
            char note[96];
            snprintf(note, sizeof note, "table %d has the same version", i);
            line_finding(c, CHECK_HW_VER_TWICE, table_line(c, j), table_line(c, i), note,
                         "table %d has hardware version 0x%08x too: a device never finds it", j,
                         c->tables[j]->hdr.hw_version);
            break;
        }
    }
}

static void check_no_hw_ver(const board_context_t *c)
{
    for (int t = 0; t < c->count; t++) {
        if (has_valid_hw_ver(c, t))
            continue;
        line_finding(c, CHECK_NO_HW_VER, table_line(c, t), 0, NULL,
                     "table %d has no valid hw_ver: its version reads 0x%08x", t,
                     c->tables[t]->hdr.hw_version);
    }
}

static void check_mode_missing(const board_context_t *c)
{
    for (int t = 0; t < c->count; t++)
        if (!c->trace->tables[t]->mode_line)
            line_finding(c, CHECK_MODE_MISSING, c->trace->tables[t]->rc_hdr_line, 0, NULL,
                         "table %d has no mode line: it reads mode 3, stored as differences", t);
}

static void check_no_change(const board_context_t *c)
{
    uint32_t versions[IMAGE_TABLES_MAX];
    for (int t = 0; t < c->count; t++)
        versions[t] = c->tables[t]->hdr.hw_version;
    for (int t = 1; t < c->count; t++) {
        if (c->tables[t]->hdr.mode == 0)
            continue;
        int base = image_walk_base(versions, t, c->tables[t]->hdr.diff_hw_ver);
        if (base < 0 || memcmp((const uint8_t *)c->tables[t] + IMAGE_HDR_LEN,
                               (const uint8_t *)c->tables[base] + IMAGE_HDR_LEN,
                               IMAGE_BODY_LEN) != 0)
            continue;
        line_finding(c, CHECK_NO_CHANGE, c->trace->tables[t]->rc_hdr_line,
                     c->trace->tables[base]->rc_hdr_line, "its base starts here",
                     "table %d is identical to its base, table %d", t, base);
    }
}

// Per used slot: its signals' instances against their owners and each other.
static void check_slot_owners(const board_context_t *c, uint8_t check)
{
    for (int t = 0; t < c->count; t++) {
        const iot_board_info_v1_t *rc = c->tables[t];
        // A compiled table uses slots 0 to k: the first free one ends them.
        for (int s = 0; s < PIN_SLOTS && rc->pin[s].gpio != FREE; s++) {
            const iot_pin_cfg_v1_t *p = &rc->pin[s];
            if (p->inid == FREE && p->outid == FREE)
                continue;
            uint8_t cat[2] = {CATEGORY_MAX, CATEGORY_MAX}, num[2] = {0, 0};
            bool has[2] = {instance_of(true, p->inid, &cat[0], &num[0]),
                           instance_of(false, p->outid, &cat[1], &num[1])};
            uint32_t writer[2] = {slot_writer(c, t, s, 3), slot_writer(c, t, s, 4)};
            if (check == CHECK_SHARED_PIN) {
                if (has[0] && has[1] && (cat[0] != cat[1] || num[0] != num[1]) &&
                    (own_writer(c, t, writer[0]) || own_writer(c, t, writer[1]))) {
                    uint32_t at = writer[1] > writer[0] ? writer[1] : writer[0];
                    line_finding(c, check, at, 0, NULL,
                                 "GPIO %u carries signals of %s %u and %s %u", p->gpio,
                                 oem_category_map[cat[0]].keyword, num[0],
                                 oem_category_map[cat[1]].keyword, num[1]);
                }
                continue;
            }
            for (int d = 0; d < 2; d++) {
                if (!has[d] || !own_writer(c, t, writer[d]) || oem_category_map[cat[d]].entries == 0)
                    continue;
                const iot_peripheral_cfg_v1_t *e = resource_instance_entry(rc, cat[d], num[d]);
                if (check == CHECK_UNOWNED_SIGNAL && (!e || e->core == FREE))
                    line_finding(c, check, writer[d], 0, NULL,
                                 "GPIO %u carries a signal of %s %u, which no core owns", p->gpio,
                                 oem_category_map[cat[d]].keyword, num[d]);
                if (check == CHECK_CORE_MISMATCH && e && e->core != FREE && p->core != FREE &&
                    p->core != e->core)
                    line_finding(c, check, writer[d], 0, NULL,
                                 "GPIO %u is allotted to core %u, but %s %u belongs to core %u",
                                 p->gpio, p->core, oem_category_map[cat[d]].keyword, num[d],
                                 e->core);
            }
        }
    }
}

static void run_board_check(const board_context_t *c, uint8_t check)
{
    switch (check) {
    case CHECK_INPUT_FED_TWICE: check_same_signal_twice(c, check, 3); break;
    case CHECK_OUTPUT_FAN_OUT: check_same_signal_twice(c, check, 4); break;
    case CHECK_HW_VER_TWICE: check_hw_ver_twice(c); break;
    case CHECK_NO_HW_VER: check_no_hw_ver(c); break;
    case CHECK_MODE_MISSING: check_mode_missing(c); break;
    case CHECK_NO_CHANGE: check_no_change(c); break;
    case CHECK_UNOWNED_SIGNAL:
    case CHECK_CORE_MISMATCH:
    case CHECK_SHARED_PIN: check_slot_owners(c, check); break;
    default: break; // a check of single lines
    }
}

static int finding_order(const void *a, const void *b);

// Findings come mostly in order already; only a list that is not gets sorted.
static void sort_findings(check_findings_t *out)
{
    for (uint32_t i = 1; i < out->count; i++) {
        if (finding_order(&out->items[i - 1], &out->items[i]) > 0) {
            qsort(out->items, out->count, sizeof *out->items, finding_order);
            return;
        }
    }
}

// Line order, and on one line the order of the checks.
static int finding_order(const void *a, const void *b)
{
    const check_finding_t *x = (const check_finding_t *)a, *y = (const check_finding_t *)b;
    if (x->line != y->line)
        return x->line < y->line ? -1 : 1;
    if (x->table != y->table)
        return x->table < y->table ? -1 : 1;
    if (x->check != y->check)
        return x->check < y->check ? -1 : 1;
    return x->offset < y->offset ? -1 : x->offset > y->offset;
}

void check_board(const compile_trace_t *t, iot_board_info_v1_t *const *tables, int count,
                 bool complete, check_findings_t *out)
{
    board_context_t c = {t, tables, count, out};
    check_each_line(&c, complete);
    for (uint8_t check = 0; check < FIRST_IMAGE_CHECK && complete; check++)
        if (!check_disabled[check])
            run_board_check(&c, check);
    sort_findings(out);
}

/* --------------------------------------------------------- image checks */

typedef struct _image_context_t {
    const uint8_t *image;
    uint32_t file_size;
    const image_chain_t *chain;
    check_findings_t *out;
} image_context_t;

static void image_finding(const image_context_t *c, uint8_t check, int32_t table,
                          uint32_t offset, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

static void image_finding(const image_context_t *c, uint8_t check, int32_t table,
                          uint32_t offset, const char *format, ...)
{
    check_finding_t *f = add_finding(c->out, check);
    f->table = table;
    f->offset = offset;
    if (table >= 0)
        f->version = c->chain->table[table].rc.hdr.hw_version;
    va_list args;
    va_start(args, format);
    vsnprintf(f->message, sizeof f->message, format, args);
    va_end(args);
}

static void check_duplicate_gpio(const image_context_t *c)
{
    for (uint32_t t = 0; t < c->chain->count; t++) {
        const iot_board_info_v1_t *rc = &c->chain->table[t].rc;
        for (int j = 1; j < PIN_SLOTS; j++) {
            for (int i = 0; i < j && rc->pin[j].gpio != FREE; i++) {
                if (rc->pin[i].gpio != rc->pin[j].gpio)
                    continue;
                image_finding(c, CHECK_DUPLICATE_GPIO, (int32_t)t, c->chain->table[t].offset,
                              "GPIO %u is in pin slots %d and %d", rc->pin[j].gpio, i, j);
                break;
            }
        }
    }
}

static void check_matrix_range(const image_context_t *c)
{
    for (uint32_t t = 0; t < c->chain->count; t++) {
        const iot_board_info_v1_t *rc = &c->chain->table[t].rc;
        for (int s = 0; s < PIN_SLOTS; s++) {
            const iot_pin_cfg_v1_t *p = &rc->pin[s];
            if (p->gpio == FREE)
                continue;
            if (p->inid != FREE && p->inid >= GPIO_MTX_SIGNAL_IN_MAX)
                image_finding(c, CHECK_MATRIX_RANGE, (int32_t)t, c->chain->table[t].offset,
                              "pin slot %d (GPIO %u) names input %u, beyond the matrix's %d", s,
                              p->gpio, p->inid, GPIO_MTX_SIGNAL_IN_MAX);
            if (p->outid != FREE && p->outid >= GPIO_MTX_SIGNAL_OUT_MAX)
                image_finding(c, CHECK_MATRIX_RANGE, (int32_t)t, c->chain->table[t].offset,
                              "pin slot %d (GPIO %u) names output %u, beyond the matrix's %d", s,
                              p->gpio, p->outid, GPIO_MTX_SIGNAL_OUT_MAX);
        }
    }
}

static void check_full_length(const image_context_t *c)
{
    for (uint32_t t = 0; t < c->chain->count; t++) {
        const image_table_t *it = &c->chain->table[t];
        if (it->whole && it->rc.hdr.length != IMAGE_BODY_LEN)
            image_finding(c, CHECK_FULL_LENGTH, (int32_t)t, it->offset,
                          "a table stored whole has length %u, not %u: a device steps elsewhere",
                          it->rc.hdr.length, IMAGE_BODY_LEN);
    }
}

static void check_base_disagree(const image_context_t *c)
{
    uint32_t versions[IMAGE_TABLES_MAX];
    for (uint32_t t = 0; t < c->chain->count; t++)
        versions[t] = c->chain->table[t].rc.hdr.hw_version;
    for (uint32_t t = 1; t < c->chain->count; t++) {
        const image_table_t *it = &c->chain->table[t];
        if (it->whole)
            continue;
        int device = image_device_base(versions, (int)t, it->rc.hdr.diff_hw_ver);
        if (device == it->base ||
            memcmp((const uint8_t *)&c->chain->table[device].rc + IMAGE_HDR_LEN,
                   (const uint8_t *)&c->chain->table[it->base].rc + IMAGE_HDR_LEN,
                   IMAGE_BODY_LEN) == 0)
            continue;
        image_finding(c, CHECK_BASE_DISAGREE, (int32_t)t, it->offset,
                      "the walk rebuilds it on table %d, a device on table %d, and their bodies "
                      "differ",
                      it->base, device);
    }
}

static void check_trailing_bytes(const image_context_t *c)
{
    if (c->file_size > c->chain->end)
        image_finding(c, CHECK_TRAILING_BYTES, -1, c->chain->end,
                      "%s%u byte(s) follow the last table", c->file_size > IMAGE_BUF_SIZE ? "over " : "",
                      c->file_size > IMAGE_BUF_SIZE ? IMAGE_BUF_SIZE - c->chain->end
                                                    : c->file_size - c->chain->end);
}

static void run_image_check(const image_context_t *c, uint8_t check)
{
    switch (check) {
    case CHECK_DUPLICATE_GPIO: check_duplicate_gpio(c); break;
    case CHECK_MATRIX_RANGE: check_matrix_range(c); break;
    case CHECK_FULL_LENGTH: check_full_length(c); break;
    case CHECK_BASE_DISAGREE: check_base_disagree(c); break;
    case CHECK_TRAILING_BYTES: check_trailing_bytes(c); break;
    default: break;
    }
}

void check_image(const uint8_t *image, uint32_t file_size, const image_chain_t *chain,
                 check_findings_t *out)
{
    image_context_t c = {image, file_size, chain, out};
    for (uint8_t check = FIRST_IMAGE_CHECK; check < CHECK_COUNT; check++)
        if (!check_disabled[check])
            run_image_check(&c, check);
    sort_findings(out);
}

/* ------------------------------------------------------------ reporting */

static const char *severity_word(uint8_t check)
{
    return oem_checks[check].severity == SEVERITY_ERROR ? "error" : "warning";
}

// One finding as its line of standard error, and its note.
static void format_finding(out_buf_t *o, const char *name, const check_finding_t *f)
{
    out_escaped(o, name);
    if (f->line) {
        out_char(o, ':');
        out_dec(o, f->line);
    } else if (f->table >= 0) {
        out_text(o, ": table ");
        out_dec(o, (uint32_t)f->table);
        out_text(o, " (hw 0x");
        out_hex08(o, f->version);
        out_text(o, "), offset ");
        out_dec(o, f->offset);
    } else {
        out_text(o, ": offset ");
        out_dec(o, f->offset);
    }
    out_text(o, ": ");
    out_text(o, severity_word(f->check));
    out_text(o, ": ");
    out_text(o, f->message);
    out_text(o, " [");
    out_text(o, oem_checks[f->check].name);
    out_text(o, "]\n");
    if (f->note_line) {
        out_escaped(o, name);
        out_char(o, ':');
        out_dec(o, f->note_line);
        out_text(o, ": note: ");
        out_text(o, f->note);
        out_char(o, '\n');
    }
}

void check_print(const char *file, const check_findings_t *findings)
{
    out_buf_t o = out_memory();
    for (uint32_t i = 0; i < findings->count; i++)
        format_finding(&o, file, &findings->items[i]);
    fwrite(o.data, 1, o.len, stderr);
    out_release(&o);
}

static void count_findings(const check_findings_t *findings, uint32_t *errors,
                           uint32_t *warnings)
{
    *errors = *warnings = 0;
    for (uint32_t i = 0; i < findings->count; i++) {
        if (oem_checks[findings->items[i].check].severity == SEVERITY_ERROR)
            (*errors)++;
        else
            (*warnings)++;
    }
}

bool check_fails(const check_findings_t *findings)
{
    uint32_t errors, warnings;
    count_findings(findings, &errors, &warnings);
    return errors > 0 || (checks_strict && warnings > 0);
}

void check_stop_if_failed(const char *file, check_findings_t *findings)
{
    bool fails = check_fails(findings);
    uint32_t errors, warnings;
    count_findings(findings, &errors, &warnings);
    check_findings_release(findings);
    if (!fails)
        return;
    // Kept where it stays reachable, whether die() ends the process or
    // returns to a fuzz harness.
    static out_buf_t name = {NULL, 0, 0, NULL, 0};
    name.len = 0;
    out_escaped(&name, file);
    out_char(&name, '\0');
    die("%s: the checks found %u error(s) and %u warning(s)", name.data, errors, warnings);
}
