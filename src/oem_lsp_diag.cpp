// Findings and the compiler's error as the server's diagnostic records:
// the one place of the server that reads a finding.
#include "oem_lsp_diag.h"

#include <stdlib.h>
#include <string.h>

#include "oem_check.h"
#include "oem_common.h"

#define NO_PLACE UINT32_MAX

void lsp_diags_release(lsp_diags_t *d)
{
    free(d->items);
    out_release(&d->pool);
    d->items = NULL;
    d->count = d->cap = 0;
}

static lsp_text_t pool_text(lsp_diags_t *d, const char *text, size_t n)
{
    lsp_text_t t = {(uint32_t)d->pool.len, (uint32_t)n};
    out_bytes(&d->pool, text, n);
    out_char(&d->pool, '\0');
    return t;
}

static lsp_diag_t *add_diag(lsp_diags_t *d)
{
    if (d->count == d->cap) {
        d->cap = d->cap ? d->cap * 2 : 16;
        d->items = (lsp_diag_t *)realloc(d->items, d->cap * sizeof *d->items);
        if (!d->items)
            die("not enough memory");
    }
    lsp_diag_t *g = &d->items[d->count++];
    memset(g, 0, sizeof *g);
    g->note_at = NO_PLACE;
    g->fix_first = NO_PLACE;
    return g;
}

// Where a line (counted from 1) starts; the text's end past its last line.
static uint32_t line_offset(uint32_t len, const uint32_t *line_start, uint32_t lines,
                            uint32_t line)
{
    return line >= 1 && line <= lines ? line_start[line - 1] : len;
}

// The first word of the line at `at`: past its spaces, up to the next
// space or the line's end, as the compiler splits a line.
static void first_word(const char *text, uint32_t len, uint32_t at, uint32_t *first,
                       uint32_t *last)
{
    while (at < len && text[at] == ' ')
        at++;
    *first = at;
    while (at < len && text[at] != ' ' && text[at] != '\n' && text[at] != '\r')
        at++;
    *last = at;
}

// A note on the line of the diagnostic is a hint and joins its message;
// one on another line is kept as related information.
static void set_note(lsp_diags_t *d, lsp_diag_t *g, const char *message, uint32_t line,
                     uint32_t note_line, const char *note, uint32_t note_at)
{
    if (note_line && note_line == line) {
        out_buf_t joined = out_memory();
        out_text(&joined, message);
        out_char(&joined, '\n');
        out_text(&joined, note);
        g->message = pool_text(d, joined.data, joined.len);
        out_release(&joined);
        return;
    }
    g->message = pool_text(d, message, strlen(message));
    if (note_line) {
        g->note_at = note_at;
        g->note = pool_text(d, note, strlen(note));
    }
}

// The ignored line indented with a tab: its indentation becomes four spaces.
static void add_indent_fix(lsp_diags_t *d, lsp_diag_t *g, const char *text, uint32_t len,
                           uint32_t at)
{
    uint32_t end = at;
    while (end < len && (text[end] == ' ' || text[end] == '\t' || text[end] == '\v' ||
                         text[end] == '\f'))
        end++;
    if (memchr(text + at, '\t', end - at) == NULL)
        return;
    g->fix_first = at;
    g->fix_last = end;
    g->fix = pool_text(d, "    ", 4);
}

// A finding points at its word when it names one, else at its line's
// first word.
static void add_finding(lsp_diags_t *d, const check_findings_t *all, const check_finding_t *f,
                        const char *text, uint32_t len, const uint32_t *line_start, uint32_t lines)
{
    lsp_diag_t *g = add_diag(d);
    uint32_t at = line_offset(len, line_start, lines, f->line);
    if (f->length && f->offset <= len && f->length <= len - f->offset) {
        g->first = f->offset;
        g->last = f->offset + f->length;
    } else {
        first_word(text, len, at, &g->first, &g->last);
    }
    g->check = f->check;
    g->severity = oem_checks[f->check].severity == SEVERITY_ERROR ? LSP_SEVERITY_ERROR
                                                                   : LSP_SEVERITY_WARNING;
    char message[CHECK_TEXT_MAX], note[CHECK_TEXT_MAX];
    check_finding_message(all, f, message, sizeof message);
    if (!check_finding_note(all, f, note, sizeof note))
        note[0] = '\0';
    set_note(d, g, message, f->line, note[0] ? f->note_line : 0, note,
             line_offset(len, line_start, lines, f->note_line));
    if (f->check == CHECK_IGNORED_LINE)
        add_indent_fix(d, g, text, len, at);
}

// "did you mean 'mosi'?": the word in quotes replaces the word at fault.
static void add_spelling_fix(lsp_diags_t *d, lsp_diag_t *g, const char *note)
{
    static const char lead[] = "did you mean '";
    if (strncmp(note, lead, sizeof lead - 1) != 0)
        return;
    const char *word = note + sizeof lead - 1, *end = strchr(word, '\'');
    if (!end || g->first == g->last)
        return;
    g->fix_first = g->first;
    g->fix_last = g->last;
    g->fix = pool_text(d, word, (size_t)(end - word));
}

static void add_compile_error(lsp_diags_t *d, const compile_error_t *e, const char *text,
                              uint32_t len, const uint32_t *line_start, uint32_t lines)
{
    lsp_diag_t *g = add_diag(d);
    g->check = LSP_DIAG_COMPILE;
    g->severity = LSP_SEVERITY_ERROR;
    if (e->line && e->column_first) {
        g->first = e->line_start + e->column_first - 1;
        g->last = e->line_start + e->column_last;
    } else if (e->line) {
        first_word(text, len, e->line_start, &g->first, &g->last);
    }
    if (g->last > len)
        g->last = len;
    if (g->first > g->last)
        g->first = g->last;
    // The message as --check prints it: without the line feeds it may end in.
    char message[sizeof e->message];
    strcpy(message, e->message);
    size_t n = strlen(message);
    while (n > 0 && message[n - 1] == '\n')
        message[--n] = '\0';
    set_note(d, g, message, e->line, e->note_line,
             e->note, line_offset(len, line_start, lines, e->note_line));
    if (e->note_line == e->line)
        add_spelling_fix(d, g, e->note);
}

bool lsp_diag_compute(const char *text, uint32_t len, const uint32_t *line_start, uint32_t lines,
                      lsp_diags_t *out, uint8_t *image, uint32_t *image_len)
{
    out->count = 0;
    out->pool.len = 0;
    compile_error_t error;
    check_findings_t findings;
    memset(&findings, 0, sizeof findings);
    bool ok = checks_on() ? oem_compile_text_checked(text, len, image, image_len, &error, &findings)
                          : oem_compile_text(text, len, image, image_len, &error);
    for (uint32_t i = 0; i < findings.count; i++)
        add_finding(out, &findings, &findings.items[i], text, len, line_start, lines);
    check_findings_release(&findings);
    if (!ok)
        add_compile_error(out, &error, text, len, line_start, lines);
    return ok;
}

const char *lsp_diag_name(const lsp_diag_t *d)
{
    return d->check == LSP_DIAG_COMPILE ? "compile" : oem_checks[d->check].name;
}

/* -------------------------------------------------------------- settings */

static bool is_check_name(const char *word, size_t n)
{
    for (int i = 0; i < CHECK_COUNT; i++)
        if (strlen(oem_checks[i].name) == n && memcmp(oem_checks[i].name, word, n) == 0)
            return true;
    return false;
}

static bool word_is(const char *word, size_t n, const char *text)
{
    return strlen(text) == n && memcmp(word, text, n) == 0;
}

static bool valid_word(const char *w, size_t n)
{
    if (n > 0 && w[0] == '-')
        return is_check_name(w + 1, n - 1);
    return word_is(w, n, "on") || word_is(w, n, "off") || word_is(w, n, "strict") ||
           is_check_name(w, n);
}

// Every word of the list, or the first bad one in `bad`.
static bool valid_setting(const char *setting, char *bad, size_t bad_size)
{
    for (const char *w = setting;;) {
        const char *end = strchr(w, ',');
        size_t n = end ? (size_t)(end - w) : strlen(w);
        if (!valid_word(w, n)) {
            snprintf(bad, bad_size, "%.*s", (int)n, w);
            return false;
        }
        if (!end)
            return true;
        w = end + 1;
    }
}

// The options the setting stands for: one --check= of the names it turns
// on, then one --no-check= of those it turns off.
static void apply_setting(const char *setting)
{
    out_buf_t on = out_memory(), off = out_memory();
    out_text(&on, "--check=");
    out_text(&off, "--no-check=");
    bool any_on = false, any_off = false, all_off = false;
    for (const char *w = setting;;) {
        const char *end = strchr(w, ',');
        size_t n = end ? (size_t)(end - w) : strlen(w);
        out_buf_t *list = w[0] == '-' ? &off : &on;
        bool *any = w[0] == '-' ? &any_off : &any_on;
        if (word_is(w, n, "off")) {
            all_off = true;
        } else if (!word_is(w, n, "on")) {
            if (*any)
                out_char(list, ',');
            out_bytes(list, w[0] == '-' ? w + 1 : w, w[0] == '-' ? n - 1 : n);
            *any = true;
        }
        if (!end)
            break;
        w = end + 1;
    }
    out_char(&on, '\0');
    out_char(&off, '\0');
    checks_reset();
    if (!all_off) {
        check_option(any_on ? on.data : "--check");
        if (any_off)
            check_option(off.data);
    }
    out_release(&on);
    out_release(&off);
}

bool lsp_diag_set_checks(const char *setting, char *bad, size_t bad_size)
{
    if (!valid_setting(setting, bad, bad_size))
        return false;
    apply_setting(setting);
    return true;
}
