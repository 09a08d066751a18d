// The consistency checks. Each is a function over the compile's trace and
// tables, or over an image, that adds findings; one switch calls them.
// A finding keeps numbers and a place; its text is made when it is printed.
#include "oem_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_common.h"
#include "oem_diag.h"
#include "oem_hint.h"
#include "oem_out.h"
#include "oem_resource_map.h"

#define CHECK_INFO(id, name, severity) {name, SEVERITY_##severity},
const check_info_t oem_checks[CHECK_COUNT] = {OEM_CHECKS(CHECK_INFO)};
#undef CHECK_INFO

static_assert(sizeof(check_finding_t) == 28, "a finding stays small: one per line of a board");
static_assert(sizeof(trace_line_t) == 12, "so does what the trace keeps of a line");

#define FREE 0xFF
#define PIN_SLOTS 62
#define WHOLE_LINE (-1) // a finding about a line as a whole points at all of it

/* --------------------------------------------------------------- options */

static bool checks_enabled;
static bool checks_strict;
static bool check_disabled[CHECK_COUNT];

// The checks of each kind of line that are on, kept up to date by the
// options: a line runs through its row and no other.
static void note_line_checks_on(void);

static int check_by_name(const char *name, size_t len)
{
    for (int i = 0; i < CHECK_COUNT; i++)
        if (strlen(oem_checks[i].name) == len && strncmp(oem_checks[i].name, name, len) == 0)
            return i;
    return -1;
}

// The name closest to an unknown one among those the option takes.
static bool check_name_hint(const char *name, size_t len, bool enable_only, char *out,
                            size_t size)
{
    char word[HINT_WORD_MAX + 1];
    if (len > HINT_WORD_MAX)
        return false;
    memcpy(word, name, len);
    word[len] = '\0';
    const char *names[CHECK_COUNT + 1];
    size_t n = 0;
    for (int i = 0; i < CHECK_COUNT; i++)
        names[n++] = oem_checks[i].name;
    if (enable_only)
        names[n++] = "strict";
    return hint_closest(word, names, n, out, size);
}

// Ends the run at an unknown name, with a hint on a second line when one
// is close (an option has no file or line to name).
[[noreturn]] static void die_unknown_name(const char *name, size_t len, bool enable_only)
{
    char hint[HINT_WORD_MAX + 1];
    if (check_name_hint(name, len, enable_only, hint, sizeof hint))
        die("unknown check, name:%.*s\nnote: " HINT_DID_YOU_MEAN, (int)len, name, hint);
    die("unknown check, name:%.*s", (int)len, name);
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
                die_unknown_name(p, len, enable_only);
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
    note_line_checks_on();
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
    note_line_checks_on();
}

/* ------------------------------------------------------------- findings */

void check_findings_release(check_findings_t *findings)
{
    free(findings->items);
    findings->items = NULL;
    findings->count = findings->cap = 0;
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

/* ------------------------------------------------------ the line's words */

// Token k of the text the compiler read at file offset `at`: where it
// starts and how long it is; an empty word at the end for a missing one.
// WHOLE_LINE: from the first token to the end.
static void token_in_file(const compile_trace_t *t, size_t at, int k, uint32_t *offset,
                          uint32_t *length)
{
    const char *start = t->source + at;
    size_t room = t->source_len - at < COMPILE_LINE_MAX ? t->source_len - at : COMPILE_LINE_MAX;
    size_t n = 0;
    while (n < room && start[n] != '\0' && start[n] != '\n')
        n++;
    while (n > 0 && is_whitespace_char(start[n - 1]))
        n--;
    size_t p = 0;
    for (int i = 0;; i++) {
        while (p < n && start[p] == ' ')
            p++;
        size_t word = p;
        while (p < n && start[p] != ' ')
            p++;
        if (k == WHOLE_LINE) {
            *offset = (uint32_t)(at + word);
            *length = (uint32_t)(n - word);
            return;
        }
        if (i == k || p == n) {
            *offset = (uint32_t)(at + (i == k ? word : n));
            *length = (uint32_t)(i == k ? p - word : 0);
            return;
        }
    }
}

// A finding at a line the trace holds, pointing at its token k.
static check_finding_t *finding_at(compile_trace_t *t, check_findings_t *out, uint8_t check,
                                   uint32_t index, int k, uint32_t note_index)
{
    check_finding_t *f = add_finding(out, check);
    const trace_line_t *l = &t->lines[index - 1];
    f->line = l->line;
    f->table = l->table;
    token_in_file(t, l->at, k, &f->offset, &f->length);
    if (note_index)
        f->note_line = t->lines[note_index - 1].line;
    return f;
}

/* --------------------------------------------------------- line checks */

// The checks of the line the trace has just handled.
typedef struct _line_context_t {
    compile_trace_t *trace;
    const trace_current_t *l;
} line_context_t;

static const char *tok(const trace_current_t *l, int k)
{
    return l->text + l->token_at[k];
}

static check_finding_t *line_finding(const line_context_t *c, uint8_t check, int k,
                                     uint32_t note_index)
{
    return finding_at(c->trace, &c->trace->findings, check, c->l->index, k, note_index);
}

// A line of table `table` wrote the byte, not one of the base it copied.
static bool own_writer(const compile_trace_t *t, int table, uint32_t writer)
{
    return writer != 0 && t->lines[writer - 1].table == table;
}

static void check_signal_replaced(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->kind != LINE_PIN || l->sig_type == SIGNAL_MAX)
        return;
    const uint8_t ids[2] = {resource_signal_inid(l->sig_type, l->device),
                            resource_signal_outid(l->sig_type, l->device)};
    for (int d = 0; d < 2; d++) {
        uint8_t old = l->before[3 + d];
        uint32_t writer = l->before_line[3 + d];
        if (ids[d] == FREE || old == FREE || old == ids[d] ||
            !own_writer(c->trace, l->table, writer))
            continue;
        check_finding_t *f = line_finding(c, CHECK_SIGNAL_REPLACED, 0, writer);
        f->value[0] = (uint8_t)d;
        f->value[1] = ids[d];
        f->value[2] = old;
        f->value[3] = l->gpio;
    }
}

static void check_gpio_range(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->kind == LINE_PIN && l->tokens >= 2 && l->written_gpio > 127)
        line_finding(c, CHECK_GPIO_RANGE, 1, 0);
}

static void check_no_matrix_number(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->kind != LINE_PIN || l->sig_type == SIGNAL_MAX)
        return;
    if (resource_signal_inid(l->sig_type, l->device) != FREE ||
        resource_signal_outid(l->sig_type, l->device) != FREE)
        return;
    check_finding_t *f = line_finding(c, CHECK_NO_MATRIX_NUMBER, 0, 0);
    f->value[0] = l->sig_type;
    f->value[1] = l->device;
    f->value[2] = l->gpio;
}

static void check_allotted_twice(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->kind != LINE_ALLOT)
        return;
    bool gpio = l->category == CATEGORY_GPIO;
    if (!gpio && oem_category_map[l->category].entries == 0)
        return;
    int core_at = gpio ? 1 : 0, purpose_at = gpio ? 5 : 1;
    uint32_t writer = l->before_line[core_at];
    if (!own_writer(c->trace, l->table, writer))
        return;
    uint8_t core = (uint8_t)strtoll(tok(l, 1), NULL, 10);
    uint8_t purpose = (uint8_t)strtoll(tok(l, 2), NULL, 10);
    if (core == l->before[core_at] && purpose == l->before[purpose_at])
        return;
    check_finding_t *f = line_finding(c, CHECK_ALLOTTED_TWICE, 0, writer);
    const uint8_t v[6] = {l->category, l->number, core, purpose, l->before[core_at],
                          l->before[purpose_at]};
    memcpy(f->value, v, sizeof v);
}

static void check_value_cut(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    for (int k = 0; k < 3 && l->cut_token; k++) {
        if (!(l->cut_token & (1u << k)))
            continue;
        check_finding_t *f = line_finding(c, CHECK_VALUE_CUT, k, 0);
        bool keyed = l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR;
        const uint8_t v[5] = {l->kind, keyed && l->key >= 0 ? (uint8_t)l->key : (uint8_t)0xFF,
                              l->sig_type, l->device, (uint8_t)k};
        memcpy(f->value, v, sizeof v);
        return;
    }
}

static bool known_key(const trace_current_t *l)
{
    return (l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR) && l->key >= 0;
}

static void check_unknown_key(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if ((l->kind != LINE_GENERAL && l->kind != LINE_RC_HDR) || l->tab_indent || known_key(l))
        return;
    line_finding(c, CHECK_UNKNOWN_KEY, 0, 0)->value[0] = l->kind;
}

// Tokens a line's form reads: a key and its value, an allotment's three.
static int tokens_read(const trace_current_t *l)
{
    if (l->kind == LINE_CATEGORY)
        return 1;
    return l->kind == LINE_ALLOT ? 3 : 2;
}

static void check_ignored_line(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->tab_indent) {
        // Under a peripheral the compiler reads such a line all the same, as
        // a pin line whose word starts with the tab: that is what to point at.
        bool keyed = l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR;
        check_finding_t *f = line_finding(c, CHECK_IGNORED_LINE, 0, 0);
        f->value[0] = keyed ? IGNORED_TAB_KEY : IGNORED_TAB_WORD;
        f->value[1] = l->category;
        return;
    }
    int read = tokens_read(l);
    // A trailing "# ..." reads as a note; anything else is lost without a word.
    if (l->tokens > read && read < TRACE_TOKENS && tok(l, read)[0] != '#')
        line_finding(c, CHECK_IGNORED_LINE, read, 0)->value[0] = IGNORED_EXTRA;
}

static void check_foreign_device(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->kind != LINE_PIN || l->sig_type == SIGNAL_MAX || oem_signal_map[l->sig_type].prefixed)
        return;
    const signal_map_t *w = &oem_signal_map[l->sig_type];
    if (l->device_line != 0 && l->device_category == w->category)
        return;
    check_finding_t *f = line_finding(c, CHECK_FOREIGN_DEVICE, 0, l->device_line);
    const uint8_t v[4] = {l->device_line != 0, l->sig_type, l->device, l->device_category};
    memcpy(f->value, v, sizeof v);
}

static void check_not_stored(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->kind == LINE_ALLOT && oem_category_map[l->category].entries == 0 &&
        l->category != CATEGORY_GPIO)
        line_finding(c, CHECK_NOT_STORED, 0, 0);
}

static void check_key_twice(const line_context_t *c)
{
    const trace_current_t *l = c->l;
    if (l->kind != LINE_GENERAL || !known_key(l))
        return;
    uint32_t first = c->trace->key_first[l->key];
    if (first && first < l->index)
        line_finding(c, CHECK_KEY_TWICE, 0, first)->value[0] = (uint8_t)l->key;
}

static void run_line_check(const line_context_t *c, uint8_t check)
{
    switch (check) {
    case CHECK_SIGNAL_REPLACED: check_signal_replaced(c); break;
    case CHECK_GPIO_RANGE: check_gpio_range(c); break;
    case CHECK_NO_MATRIX_NUMBER: check_no_matrix_number(c); break;
    case CHECK_ALLOTTED_TWICE: check_allotted_twice(c); break;
    case CHECK_VALUE_CUT: check_value_cut(c); break;
    case CHECK_UNKNOWN_KEY: check_unknown_key(c); break;
    case CHECK_IGNORED_LINE: check_ignored_line(c); break;
    case CHECK_FOREIGN_DEVICE: check_foreign_device(c); break;
    case CHECK_NOT_STORED: check_not_stored(c); break;
    case CHECK_KEY_TWICE: check_key_twice(c); break;
    default: break;
    }
}

// The checks of single lines that look at each kind of line, in the order
// of the list of checks; CHECK_COUNT ends each row. dead-line, which needs
// the whole board, runs over the trace once the board is done.
static const uint8_t line_checks[LINE_PIN + 1][8] = {
    // LINE_CATEGORY
    {CHECK_IGNORED_LINE, CHECK_COUNT},
    // LINE_GENERAL
    {CHECK_VALUE_CUT, CHECK_UNKNOWN_KEY, CHECK_IGNORED_LINE, CHECK_KEY_TWICE, CHECK_COUNT},
    // LINE_RC_HDR
    {CHECK_VALUE_CUT, CHECK_UNKNOWN_KEY, CHECK_IGNORED_LINE, CHECK_COUNT},
    // LINE_ALLOT
    {CHECK_ALLOTTED_TWICE, CHECK_VALUE_CUT, CHECK_IGNORED_LINE, CHECK_NOT_STORED, CHECK_COUNT},
    // LINE_PIN
    {CHECK_SIGNAL_REPLACED, CHECK_GPIO_RANGE, CHECK_NO_MATRIX_NUMBER, CHECK_VALUE_CUT,
     CHECK_IGNORED_LINE, CHECK_FOREIGN_DEVICE, CHECK_COUNT},
};
static_assert(LINE_CATEGORY == 0 && LINE_GENERAL == 1 && LINE_RC_HDR == 2 && LINE_ALLOT == 3 &&
                  LINE_PIN == 4,
              "rows in the order of the kinds");

static uint8_t line_checks_on[LINE_PIN + 1][8] = {
    {CHECK_COUNT}, {CHECK_COUNT}, {CHECK_COUNT}, {CHECK_COUNT}, {CHECK_COUNT}};

static void note_line_checks_on(void)
{
    for (int kind = 0; kind <= LINE_PIN; kind++) {
        int n = 0;
        for (const uint8_t *check = line_checks[kind]; *check != CHECK_COUNT; check++)
            if (!check_disabled[*check])
                line_checks_on[kind][n++] = *check;
        line_checks_on[kind][n] = CHECK_COUNT;
    }
}

void check_line(compile_trace_t *t)
{
    const trace_current_t *l = &t->current;
    // A category line's only check is for words after its keyword.
    if (l->kind == LINE_CATEGORY && l->tokens <= 1)
        return;
    line_context_t c = {t, l};
    for (const uint8_t *check = line_checks_on[l->kind]; *check != CHECK_COUNT; check++)
        run_line_check(&c, *check);
}

/* ------------------------------------------------------- lines of a file */

// The compiler's reading of a line ends at a NUL byte: what follows it, to
// the end of the piece the reader gave as one line, is lost.
static void check_nul_byte(compile_trace_t *t, uint32_t line, size_t start, size_t end)
{
    if (t->next_nul < start || t->next_nul >= end)
        return;
    size_t at = t->next_nul;
    size_t piece_end = start + ((at - start) / COMPILE_LINE_MAX + 1) * COMPILE_LINE_MAX;
    size_t rest_end = piece_end < end ? piece_end : end;
    check_finding_t *f = add_finding(&t->findings, CHECK_NUL_BYTE);
    f->line = line;
    f->offset = (uint32_t)at;
    f->length = (uint32_t)(rest_end - at);
}

// The reader gives at most COMPILE_LINE_MAX bytes, line feed included, as
// one line: the next piece of a longer line becomes a line of its own.
static void check_long_line(compile_trace_t *t, uint32_t line, size_t start, size_t end,
                            bool line_feed)
{
    size_t bytes = end - start + (line_feed ? 1 : 0);
    if (bytes <= COMPILE_LINE_MAX)
        return;
    check_finding_t *f = add_finding(&t->findings, CHECK_LONG_LINE);
    f->line = line;
    f->offset = (uint32_t)(start + COMPILE_LINE_MAX);
    size_t piece = end - start - COMPILE_LINE_MAX; // a line feed alone is a piece of no text
    f->length = (uint32_t)(piece < COMPILE_LINE_MAX ? piece : COMPILE_LINE_MAX);
    put_value32(f->value, (uint32_t)bytes);
    f->value[4] = line_feed;
}

void check_physical_line(compile_trace_t *t, uint32_t line, size_t start, size_t end,
                         bool line_feed)
{
    if (!check_disabled[CHECK_NUL_BYTE])
        check_nul_byte(t, line, start, end);
    if (!check_disabled[CHECK_LONG_LINE])
        check_long_line(t, line, start, end, line_feed);
    // The next NUL byte after this line, looked for once per line that had one.
    if (t->next_nul < end) {
        const char *nul = (const char *)memchr(t->source + end, '\0', t->source_len - end);
        t->next_nul = nul ? (size_t)(nul - t->source) : t->source_len;
    }
}

/* ---------------------------------------------------- table checks */

typedef struct _board_context_t {
    compile_trace_t *trace;
    iot_board_info_v1_t *const *tables;
    int count;
    check_findings_t *out;
} board_context_t;

static const trace_line_t *line_at(const board_context_t *c, uint32_t index)
{
    return &c->trace->lines[index - 1];
}

static check_finding_t *board_finding(const board_context_t *c, uint8_t check, uint32_t index,
                                      int k, uint32_t note_index)
{
    return finding_at(c->trace, c->out, check, index, k, note_index);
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

static void check_dead_lines(const board_context_t *c)
{
    for (uint32_t i = 1; i <= c->trace->count; i++) {
        const trace_line_t *l = line_at(c, i);
        bool effect_line = l->kind == LINE_ALLOT || l->kind == LINE_PIN ||
                           ((l->kind == LINE_GENERAL || l->kind == LINE_RC_HDR) && l->known_key &&
                            !l->tab_indent);
        // A value cut to nothing new is value-cut's finding.
        if (effect_line && !l->cut && !line_owns_something(c, i))
            board_finding(c, CHECK_DEAD_LINE, i, WHOLE_LINE, 0);
    }
}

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
            uint32_t at = own_writer(c->trace, t, wj) ? wj : wi, other = at == wj ? wi : wj;
            if (!own_writer(c->trace, t, at))
                continue;
            check_finding_t *f = board_finding(c, check, at, 0, other);
            const uint8_t v[4] = {id, rc->pin[i].gpio, rc->pin[j].gpio,
                                  at == wj ? rc->pin[i].gpio : rc->pin[j].gpio};
            memcpy(f->value, v, sizeof v);
        }
    }
}

// The line that names a table: its hw_ver line, or else its rc_hdr line.
static uint32_t table_line(const board_context_t *c, int t, int *k)
{
    const trace_table_t *tt = c->trace->tables[t];
    *k = tt->hw_ver_line ? 1 : 0;
    return tt->hw_ver_line ? tt->hw_ver_line : tt->rc_hdr_line;
}

static bool has_valid_hw_ver(const board_context_t *c, int t)
{
    const trace_table_t *tt = c->trace->tables[t];
    return tt->hw_ver_line && !line_at(c, tt->hw_ver_line)->cut;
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
            int k = 0, other_k = 0;
            uint32_t at = table_line(c, j, &k), other = table_line(c, i, &other_k);
            check_finding_t *f = board_finding(c, CHECK_HW_VER_TWICE, at, k, other);
            f->value[0] = (uint8_t)j;
            f->value[1] = (uint8_t)i;
            f->version = c->tables[j]->hdr.hw_version;
            break;
        }
    }
}

static void check_no_hw_ver(const board_context_t *c)
{
    for (int t = 0; t < c->count; t++) {
        if (has_valid_hw_ver(c, t))
            continue;
        int k = 0;
        uint32_t at = table_line(c, t, &k);
        check_finding_t *f = board_finding(c, CHECK_NO_HW_VER, at, k, 0);
        f->value[0] = (uint8_t)t;
        f->version = c->tables[t]->hdr.hw_version;
    }
}

static void check_mode_missing(const board_context_t *c)
{
    for (int t = 0; t < c->count; t++)
        if (!c->trace->tables[t]->mode_line)
            board_finding(c, CHECK_MODE_MISSING, c->trace->tables[t]->rc_hdr_line, 0, 0)->value[0] =
                (uint8_t)t;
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
        check_finding_t *f = board_finding(c, CHECK_NO_CHANGE, c->trace->tables[t]->rc_hdr_line, 0,
                                           c->trace->tables[base]->rc_hdr_line);
        f->value[0] = (uint8_t)t;
        f->value[1] = (uint8_t)base;
    }
}

static bool unowned(const iot_peripheral_cfg_v1_t *e)
{
    return !e || e->core == FREE;
}

// A pin signal a derived table inherited, whose instance a line of the
// table leaves without a core: the base owned it, so the base has no
// finding, and a table that inherits both has the finding of its base.
static void check_inherited_unowned(const board_context_t *c, int t, int s, uint8_t category, uint8_t number, uint32_t writer)
{
    const iot_board_info_v1_t *rc = c->tables[t];
    const iot_peripheral_cfg_v1_t *e = resource_instance_entry(rc, category, number);
    if (!unowned(e) || own_writer(c->trace, t, writer) || !writer)
        return;
    size_t core_at = (size_t)((const uint8_t *)e - (const uint8_t *)rc);
    uint32_t giver = c->trace->tables[t]->writer[core_at];
    if (!own_writer(c->trace, t, giver))
        return;
    check_finding_t *f = board_finding(c, CHECK_INHERITED_UNOWNED, giver, 0, writer);
    const uint8_t v[4] = {rc->pin[s].gpio, category, number, (uint8_t)line_at(c, writer)->table};
    memcpy(f->value, v, sizeof v);
}

static void unowned_signal(const board_context_t *c, int t, int s, uint8_t category,
                           uint8_t number, uint32_t writer)
{
    const iot_peripheral_cfg_v1_t *e = resource_instance_entry(c->tables[t], category, number);
    if (!own_writer(c->trace, t, writer) || !unowned(e))
        return;
    check_finding_t *f = board_finding(c, CHECK_UNOWNED_SIGNAL, writer, 0, 0);
    const uint8_t v[3] = {c->tables[t]->pin[s].gpio, category, number};
    memcpy(f->value, v, sizeof v);
}

static void core_mismatch(const board_context_t *c, int t, int s, uint8_t category,
                          uint8_t number, uint32_t writer)
{
    const iot_pin_cfg_v1_t *p = &c->tables[t]->pin[s];
    const iot_peripheral_cfg_v1_t *e = resource_instance_entry(c->tables[t], category, number);
    if (!own_writer(c->trace, t, writer) || unowned(e) || p->core == FREE || p->core == e->core)
        return;
    check_finding_t *f = board_finding(c, CHECK_CORE_MISMATCH, writer, 0, 0);
    const uint8_t v[5] = {p->gpio, p->core, category, number, e->core};
    memcpy(f->value, v, sizeof v);
}

static void shared_pin(const board_context_t *c, int t, int s, const uint8_t *cat,
                       const uint8_t *num, const uint32_t *writer)
{
    if (cat[0] == cat[1] && num[0] == num[1])
        return;
    if (!own_writer(c->trace, t, writer[0]) && !own_writer(c->trace, t, writer[1]))
        return;
    uint32_t at = writer[1] > writer[0] ? writer[1] : writer[0];
    check_finding_t *f = board_finding(c, CHECK_SHARED_PIN, at, 0, 0);
    const uint8_t v[5] = {c->tables[t]->pin[s].gpio, cat[0], num[0], cat[1], num[1]};
    memcpy(f->value, v, sizeof v);
}

// Per used slot: its signals' instances against their owners and each
// other, for each of those checks that is on, in one walk over the slots.
static void check_slot_owners(const board_context_t *c)
{
    const bool on[4] = {!check_disabled[CHECK_UNOWNED_SIGNAL],
                        !check_disabled[CHECK_INHERITED_UNOWNED],
                        !check_disabled[CHECK_CORE_MISMATCH], !check_disabled[CHECK_SHARED_PIN]};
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
            for (int d = 0; d < 2; d++) {
                if (!has[d] || oem_category_map[cat[d]].entries == 0)
                    continue;
                // A signal both ways (sda) is one signal of its instance.
                if (d == 1 && has[0] && cat[0] == cat[1] && num[0] == num[1] &&
                    writer[0] == writer[1])
                    continue;
                if (on[0])
                    unowned_signal(c, t, s, cat[d], num[d], writer[d]);
                if (on[1])
                    check_inherited_unowned(c, t, s, cat[d], num[d], writer[d]);
                if (on[2])
                    core_mismatch(c, t, s, cat[d], num[d], writer[d]);
            }
            if (on[3] && has[0] && has[1])
                shared_pin(c, t, s, cat, num, writer);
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
    case CHECK_DEAD_LINE: check_dead_lines(c); break;
    default: break; // a check of single lines, or of slots
    }
}

// Line order, and on one line the order of the checks, then of what they
// found there.
static int finding_order(const void *a, const void *b)
{
    const check_finding_t *x = (const check_finding_t *)a, *y = (const check_finding_t *)b;
    if (x->line != y->line)
        return x->line < y->line ? -1 : 1;
    if (x->table != y->table)
        return x->table < y->table ? -1 : 1;
    if (x->check != y->check)
        return x->check < y->check ? -1 : 1;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return memcmp(x->value, y->value, sizeof x->value);
}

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

void check_board(compile_trace_t *t, iot_board_info_v1_t *const *tables, int count,
                 bool complete, check_findings_t *out)
{
    trace_finish(t, complete);
    *out = t->findings;
    out->source = t->source;
    out->source_len = t->source_len;
    t->findings.items = NULL;
    t->findings.count = t->findings.cap = 0;
    board_context_t c = {t, tables, count, out};
    if (complete) {
        for (uint8_t check = 0; check < FIRST_IMAGE_CHECK; check++)
            if (!check_disabled[check])
                run_board_check(&c, check);
        check_slot_owners(&c);
    }
    sort_findings(out);
}

/* --------------------------------------------------------- image checks */

typedef struct _image_context_t {
    const uint8_t *image;
    uint32_t file_size;
    const image_chain_t *chain;
    check_findings_t *out;
} image_context_t;

static check_finding_t *image_finding(const image_context_t *c, uint8_t check, int32_t table,
                                      uint32_t offset)
{
    check_finding_t *f = add_finding(c->out, check);
    f->table = (int8_t)table;
    f->offset = offset;
    if (table >= 0)
        f->version = c->chain->table[table].rc.hdr.hw_version;
    return f;
}

static void check_duplicate_gpio(const image_context_t *c)
{
    for (uint32_t t = 0; t < c->chain->count; t++) {
        const iot_board_info_v1_t *rc = &c->chain->table[t].rc;
        for (int j = 1; j < PIN_SLOTS; j++) {
            for (int i = 0; i < j && rc->pin[j].gpio != FREE; i++) {
                if (rc->pin[i].gpio != rc->pin[j].gpio)
                    continue;
                check_finding_t *f = image_finding(c, CHECK_DUPLICATE_GPIO, (int32_t)t,
                                                   c->chain->table[t].offset);
                const uint8_t v[3] = {rc->pin[j].gpio, (uint8_t)i, (uint8_t)j};
                memcpy(f->value, v, sizeof v);
                break;
            }
        }
    }
}

static void matrix_range(const image_context_t *c, uint32_t t, int s, bool output, uint8_t id)
{
    check_finding_t *f = image_finding(c, CHECK_MATRIX_RANGE, (int32_t)t, c->chain->table[t].offset);
    const uint8_t v[4] = {(uint8_t)s, c->chain->table[t].rc.pin[s].gpio, id, output};
    memcpy(f->value, v, sizeof v);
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
                matrix_range(c, t, s, false, p->inid);
            if (p->outid != FREE && p->outid >= GPIO_MTX_SIGNAL_OUT_MAX)
                matrix_range(c, t, s, true, p->outid);
        }
    }
}

static void check_full_length(const image_context_t *c)
{
    for (uint32_t t = 0; t < c->chain->count; t++) {
        const image_table_t *it = &c->chain->table[t];
        if (it->whole && it->rc.hdr.length != IMAGE_BODY_LEN)
            put_value32(image_finding(c, CHECK_FULL_LENGTH, (int32_t)t, it->offset)->value,
                        it->rc.hdr.length);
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
        check_finding_t *f = image_finding(c, CHECK_BASE_DISAGREE, (int32_t)t, it->offset);
        f->value[0] = (uint8_t)it->base;
        f->value[1] = (uint8_t)device;
    }
}

static void check_trailing_bytes(const image_context_t *c)
{
    if (c->file_size <= c->chain->end)
        return;
    bool over = c->file_size > IMAGE_BUF_SIZE;
    check_finding_t *f = image_finding(c, CHECK_TRAILING_BYTES, -1, c->chain->end);
    put_value32(f->value, over ? IMAGE_BUF_SIZE - c->chain->end : c->file_size - c->chain->end);
    f->value[4] = over;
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

/* ------------------------------------------------------------- verdict */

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
    uint32_t errors, warnings;
    count_findings(findings, &errors, &warnings);
    bool fails = check_fails(findings);
    check_findings_release(findings);
    if (!fails)
        return;
    // Kept where it stays reachable, whether die() ends the process or
    // returns to a fuzz harness. The name is escaped here already, so the
    // line goes out as it is.
    static out_buf_t line = {NULL, 0, 0, NULL, 0};
    line.len = 0;
    out_escaped(&line, file);
    out_text(&line, ": the checks found ");
    out_dec(&line, errors);
    out_text(&line, " error(s) and ");
    out_dec(&line, warnings);
    out_text(&line, " warning(s)");
    out_char(&line, '\0');
    die_message(line.data);
}
