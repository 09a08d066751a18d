// --fmt= and --fmt-check=: read a board configuration file whole, lay it
// out, and print the result or compare it with the file.
#include "oem_fmt_action.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_common.h"
#include "oem_fmt.h"
#include "oem_image_file.h"
#include "oem_out.h"

// The bytes of the file, in binary mode as the compiler reads them; the
// messages are those of --input=.
static out_buf_t read_board_file(const char *name)
{
    FILE *fp = fopen(name, "rb");
    if (!fp)
        die("error opening %s: %s", name, strerror(errno));
    out_buf_t text = out_memory();
    text.data = file_read_whole(fp, &text.len);
    if (!text.data) {
        int error = errno;
        fclose(fp);
        die("error reading %s: %s", name, strerror(error));
    }
    text.cap = text.len;
    fclose(fp);
    return text;
}

static out_buf_t laid_out(const out_buf_t *text)
{
    out_buf_t result = out_memory();
    oem_fmt_text(text->data ? text->data : "", text->len, &result);
    return result;
}

void oem_fmt_hw(const char *filename)
{
    out_buf_t text = read_board_file(filename);
    out_buf_t result = laid_out(&text);
    out_bytes(out_report(), result.data, result.len);
    out_release(&result);
    out_release(&text);
}

void oem_fmt_check_hw(const char *filename)
{
    out_buf_t text = read_board_file(filename);
    out_buf_t result = laid_out(&text);
    uint32_t line = oem_fmt_first_difference(text.data, text.len, result.data, result.len);
    out_release(&result);
    out_release(&text);
    if (line != 0)
        die("%s:%u: not in the canonical layout", filename, line);
}
