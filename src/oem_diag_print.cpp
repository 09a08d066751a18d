// Findings on standard error, as compilers print their diagnostics: the
// place and the message, then for a board the line of the file with a
// caret line under the word, then the note.
#include <stdio.h>
#include <string.h>

#include "oem_check.h"
#include "oem_diag.h"
#include "oem_out.h"

// A line of the file, as it is, but for the escapes that keep it readable;
// tabs stay, so that the caret line below can follow them. A carriage
// return before the line feed is left out.
static void out_source_line(out_buf_t *o, const char *text, size_t len)
{
    if (len > 0 && text[len - 1] == '\r')
        len--;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\t')
            out_char(o, '\t');
        else
            out_commit(o, put_escaped_byte(out_reserve(o, 4), c));
    }
    out_char(o, '\n');
}

static void out_repeated(out_buf_t *o, char c, int n)
{
    for (int i = 0; i < n; i++)
        out_char(o, c);
}

// Under the line: white space up to the word (a tab where the line has
// one), '^' under its first byte and '~' under the rest, each as wide as
// the byte is shown; a tab in the word stays a tab, after the '^' if the
// word starts with it. `first` and `last` are 1-based columns; a `last`
// before `first` marks the place after the line's last byte.
static void out_caret_line(out_buf_t *o, const char *text, size_t len, size_t first, size_t last)
{
    for (size_t i = 0; i + 1 < first; i++) {
        unsigned char c = i < len ? (unsigned char)text[i] : ' ';
        if (c == '\t')
            out_char(o, '\t');
        else
            out_repeated(o, ' ', escaped_width(c));
    }
    out_char(o, '^');
    unsigned char head = first - 1 < len ? (unsigned char)text[first - 1] : ' ';
    if (head == '\t')
        out_char(o, '\t'); // what follows the tab lines up with the line's
    else
        out_repeated(o, '~', escaped_width(head) - 1);
    for (size_t i = first; i < last && i < len; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\t')
            out_char(o, '\t');
        else
            out_repeated(o, '~', escaped_width(c));
    }
    out_char(o, '\n');
}

// The file's name as findings show it, escaped once for all of them.
typedef out_buf_t shown_name_t;

static shown_name_t show_name(const char *file)
{
    out_buf_t o = out_memory();
    out_escaped(&o, file);
    return o;
}

static void out_place(out_buf_t *o, const shown_name_t *file, uint32_t line, size_t column)
{
    out_bytes(o, file->data, file->len);
    if (line) {
        out_char(o, ':');
        out_dec(o, line);
    }
    if (line && column) {
        out_char(o, ':');
        out_dec(o, (uint32_t)column);
    }
    out_text(o, ": ");
}

static void out_verdict(out_buf_t *o, const char *severity, const char *message, const char *name)
{
    out_text(o, severity);
    out_text(o, ": ");
    out_text(o, message);
    out_text(o, " [");
    out_text(o, name);
    out_text(o, "]\n");
}

static void out_note(out_buf_t *o, const shown_name_t *file, uint32_t line, const char *note)
{
    out_place(o, file, line, 0);
    out_text(o, "note: ");
    out_text(o, note);
    out_char(o, '\n');
}

/* ---------------------------------------------------------- a finding */

static void out_image_place(out_buf_t *o, const shown_name_t *file, const check_finding_t *f)
{
    out_bytes(o, file->data, file->len);
    if (f->table >= 0) {
        out_text(o, ": table ");
        out_dec(o, (uint32_t)f->table);
        out_text(o, " (hw 0x");
        out_hex08(o, f->version);
        out_text(o, "), offset ");
    } else {
        out_text(o, ": offset ");
    }
    out_dec(o, f->offset);
    out_text(o, ": ");
}

// The line of the file that holds a board finding's word.
static void line_around(const check_findings_t *findings, const check_finding_t *f,
                        size_t *start, size_t *end)
{
    const char *source = findings->source;
    size_t at = f->offset;
    while (at > 0 && source[at - 1] != '\n')
        at--;
    *start = at;
    const char *feed = (const char *)memchr(source + f->offset, '\n',
                                            findings->source_len - f->offset);
    *end = feed ? (size_t)(feed - source) : findings->source_len;
}

static void out_finding(out_buf_t *o, const shown_name_t *file, const check_findings_t *findings,
                        const check_finding_t *f)
{
    char text[CHECK_TEXT_MAX];
    check_finding_message(findings, f, text, sizeof text);
    if (!f->line) {
        out_image_place(o, file, f);
        out_verdict(o, severity_word(f->check), text, oem_checks[f->check].name);
        return;
    }
    size_t start, end;
    line_around(findings, f, &start, &end);
    size_t first = f->offset - start + 1;
    out_place(o, file, f->line, first);
    out_verdict(o, severity_word(f->check), text, oem_checks[f->check].name);
    out_source_line(o, findings->source + start, end - start);
    out_caret_line(o, findings->source + start, end - start, first,
                   f->length ? first + f->length - 1 : first - 1);
    if (check_finding_note(findings, f, text, sizeof text))
        out_note(o, file, f->note_line ? f->note_line : f->line, text);
}

void check_print(const char *file, const check_findings_t *findings)
{
    char data[16384];
    out_buf_t o = {data, 0, sizeof data, stderr, 0};
    shown_name_t name = show_name(file);
    for (uint32_t i = 0; i < findings->count; i++)
        out_finding(&o, &name, findings, &findings->items[i]);
    out_flush(&o);
    out_release(&name);
}

/* ------------------------------------------------------ a compile error */

void check_print_compile_error(const char *file, const char *source_line, size_t source_len,
                               const compile_error_t *e)
{
    char data[4096];
    out_buf_t o = {data, 0, sizeof data, stderr, 0};
    // The message as the run ends with it, on one line.
    char message[sizeof e->message * 4];
    size_t len = strlen(e->message);
    while (len > 0 && e->message[len - 1] == '\n')
        len--;
    escape_word(message, sizeof message, e->message, len);
    shown_name_t name = show_name(file);
    out_place(&o, &name, e->line, e->column_first);
    out_verdict(&o, "error", message, "compile");
    if (e->line && source_line) {
        out_source_line(&o, source_line, source_len);
        if (e->column_first)
            out_caret_line(&o, source_line, source_len, e->column_first,
                           e->column_last >= e->column_first ? e->column_last : e->column_first);
    }
    if (e->note[0])
        out_note(&o, &name, e->note_line ? e->note_line : e->line, e->note);
    out_flush(&o);
    out_release(&name);
}
