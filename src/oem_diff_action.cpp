// --diff=: two files -> (compile) -> inspect() -> the changes -> a printer.
#include "oem_diff_action.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_check.h"
#include "oem_compile.h"
#include "oem_diff.h"
#include "oem_diff_print.h"
#include "oem_image_file.h"
#include "oem_inspect.h"
#include "oem_out.h"

#define DIFF_STATUS_BROKEN 2

typedef struct _file_bytes_t {
    char *data;
    size_t len;
} file_bytes_t;

typedef struct _diff_input_t {
    const char *name;
    uint8_t side;
    uint8_t image[IMAGE_BUF_SIZE];
    inspection_t in;
    check_findings_t lines; // with checks on, those of a configuration's lines
    file_bytes_t file;      // the file's bytes, which those findings point into
} diff_input_t;

// Each holds a whole inspection: too large for the stack.
static diff_input_t inputs[2];

// A file that stops the comparison: its message, as the action that reads
// such a file prints it, and status 2, which no other run ends with.
[[noreturn]] static void diff_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

static void diff_fail(const char *format, ...)
{
    out_flush(out_report());
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    exit(DIFF_STATUS_BROKEN);
}


// The whole file: a configuration may be longer than what an image reader
// looks at.
static file_bytes_t read_whole_file(const char *name)
{
    FILE *fp = fopen(name, "rb");
    if (!fp)
        diff_fail("open oem bin file(%s) failed, %s", name, strerror(errno));
    file_bytes_t f = {NULL, 0};
    f.data = file_read_whole(fp, &f.len);
    if (!f.data)
        diff_fail("error reading %s: %s", name, strerror(errno));
    fclose(fp);
    return f;
}

static void inspect_bytes(diff_input_t *d, uint32_t size)
{
    static const hw_ver_choice_t every_version = {HW_VER_ALL, 0};
    inspect(d->image, size, &every_version, checks_on(), &d->in);
}

// Compiles the text, as --input= would, and inspects what it gives in
// place of the side's bytes; false with the compiler's error when it does
// not compile, the side left as it was.
static bool compile_side(diff_input_t *d, const file_bytes_t *f, compile_error_t *error)
{
    static uint8_t compiled[COMPILED_IMAGE_MAX];
    uint32_t len = 0;
    check_findings_release(&d->lines);
    bool compiled_ok = checks_on() ? oem_compile_text_checked(f->data, f->len, compiled, &len,
                                                              error, &d->lines)
                                   : oem_compile_text(f->data, f->len, compiled, &len, error);
    if (!compiled_ok)
        return false;
    inspection_release(&d->in);
    memset(d->image, 0, sizeof d->image);
    memcpy(d->image, compiled, len);
    d->side = DIFF_SIDE_CONFIGURATION;
    inspect_bytes(d, len);
    return true;
}

// A file whose block passes its check is an image, unless its chain fails
// and the whole file compiles: a text whose first byte happens to match
// the check byte of what follows it. Any other file is a configuration.
static void read_side(diff_input_t *d)
{
    d->file = read_whole_file(d->name);
    const file_bytes_t f = d->file;
    size_t head = f.len < IMAGE_BUF_SIZE ? f.len : IMAGE_BUF_SIZE;
    memset(d->image, 0, sizeof d->image);
    memcpy(d->image, f.data, head);
    static compile_error_t error;
    image_error_t block = image_check_block(d->image);
    if (block.code == IMAGE_OK) {
        d->side = DIFF_SIDE_IMAGE;
        inspect_bytes(d, f.len > IMAGE_BUF_SIZE ? IMAGE_BUF_SIZE + 1 : (uint32_t)f.len);
        if (d->in.error.code != IMAGE_OK)
            compile_side(d, &f, &error);
    } else if (!compile_side(d, &f, &error)) {
        // Neither: a file with a zero byte, which no text has, is an image
        // whose block is broken.
        bool binary = memchr(f.data, 0, f.len) != NULL;
        char message[128];
        image_error_text(&block, message, sizeof message);
        if (!binary)
            check_print(d->name, &d->lines);
        diff_fail("%s", binary ? message : error.message);
    }
}

static uint32_t count_errors(const check_findings_t *findings)
{
    uint32_t errors = 0;
    for (uint32_t i = 0; i < findings->count; i++)
        errors += oem_checks[findings->items[i].check].severity == SEVERITY_ERROR;
    return errors;
}

// A side's findings that stop the comparison: the summary, status 2.
static void stop_if_failed(const char *name, const check_findings_t *findings)
{
    if (!check_fails(findings))
        return;
    uint32_t errors = count_errors(findings);
    diff_fail("%s: the checks found %u error(s) and %u warning(s)", name, errors,
              findings->count - errors);
}

// The findings of a configuration's lines and of the image, then the
// error that stopped its inspection or the findings' verdict.
static void verify_side(diff_input_t *d)
{
    check_print(d->name, &d->lines);
    stop_if_failed(d->name, &d->lines);
    if (d->in.checked)
        check_print(d->name, &d->in.findings);
    if (d->in.error.code != IMAGE_OK) {
        char message[256];
        image_error_text(&d->in.error, message, sizeof message);
        diff_fail("%s", message);
    }
    stop_if_failed(d->name, &d->in.findings);
}

// OLD,NEW split at the first comma.
static void split_names(const char *value, char **names)
{
    const char *comma = strchr(value, ',');
    if (!comma)
        diff_fail("diff files error, value:%s", value);
    size_t len = strlen(value);
    char *copy = (char *)malloc(len + 1);
    if (!copy)
        diff_fail("not enough memory");
    memcpy(copy, value, len + 1);
    copy[comma - value] = '\0';
    names[0] = copy;
    names[1] = copy + (comma - value) + 1;
}

int oem_diff_hw(const char *value, bool json)
{
    char *names[2];
    split_names(value, names);
    for (int k = 0; k < 2; k++) {
        inputs[k].name = names[k];
        read_side(&inputs[k]);
        verify_side(&inputs[k]);
    }
    diff_t d;
    if (!diff_images(&inputs[0].in, &inputs[1].in, &d))
        diff_fail("not enough memory");
    const uint8_t sides[2] = {inputs[0].side, inputs[1].side};
    if (json)
        diff_print_json(out_report(), &d, sides);
    else
        diff_print_text(out_report(), &d);
    int status = d.board_changes > 0 ? 1 : 0;
    diff_release(&d);
    for (int k = 0; k < 2; k++) {
        inspection_release(&inputs[k].in);
        check_findings_release(&inputs[k].lines);
        free(inputs[k].file.data);
    }
    free(names[0]);
    return status;
}
