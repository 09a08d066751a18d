// --chip=FILE: the profile read once for the run, its error printed as a
// finding at its line.
#include "oem_chip_action.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "oem_check.h"
#include "oem_chip.h"
#include "oem_chip_check.h"
#include "oem_common.h"
#include "oem_diag.h"

// The line of the text that holds byte `offset`, and its length.
static const char *line_of(const char *text, size_t len, size_t offset, size_t *line_len)
{
    size_t start = offset < len ? offset : len;
    while (start > 0 && text[start - 1] != '\n')
        start--;
    const char *feed = (const char *)memchr(text + start, '\n', len - start);
    *line_len = (size_t)((feed ? feed : text + len) - (text + start));
    return text + start;
}

// The error in the form of a compile error: message, columns and note.
static void error_as_finding(const char *text, size_t len, const chip_error_t *e,
                             compile_error_t *out, const char **line, size_t *line_len)
{
    memset(out, 0, sizeof *out);
    out->line = e->line;
    out->table = -1;
    chip_error_message(text, e, out->message, sizeof out->message);
    if (chip_error_note(text, e, out->note, sizeof out->note))
        out->note_line = e->note_line;
    *line = NULL;
    *line_len = 0;
    if (!e->line)
        return;
    *line = line_of(text, len, e->offset, line_len);
    out->column_first = (uint32_t)(text + e->offset - *line) + 1;
    out->column_last = out->column_first + (e->length ? e->length - 1 : 0);
}

static void print_profile_error(const char *name, const char *text, size_t len,
                                const chip_error_t *e)
{
    static compile_error_t finding;
    const char *line;
    size_t line_len;
    error_as_finding(text, len, e, &finding, &line, &line_len);
    check_print_error(name, line, line_len, &finding, "chip-profile");
}

// Read whole, one byte past the largest profile, so that a larger one is
// seen as such.
static size_t read_profile_file(const char *name, char *text, size_t size)
{
    FILE *fp = fopen(name, "rb");
    if (!fp)
        die("error opening %s: %s", name, strerror(errno));
    size_t len = fread(text, 1, size, fp);
    bool failed = ferror(fp) != 0;
    int error = errno;
    fclose(fp);
    if (failed)
        die("error reading %s: %s", name, strerror(error));
    return len;
}

void chip_profile_load(const char *filename)
{
    static char text[CHIP_PROFILE_MAX + 1];
    static chip_profile_t profile;
    static chip_error_t error;
    size_t len = read_profile_file(filename, text, sizeof text);
    if (!chip_profile_read(text, len, &profile, &error)) {
        print_profile_error(filename, text, len, &error);
        out_buf_t name = out_memory();
        out_escaped(&name, filename);
        out_char(&name, '\0');
        die("%s: the chip profile is not used", name.data);
    }
    chip_check_use(&profile);
}
