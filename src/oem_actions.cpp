// --json=, --pinmap= and --decompile=: file -> inspect() -> printer -> the
// run's image.
#include "oem_actions.h"

#include <stdio.h>
#include <string.h>

#include "oem_decompile.h"
#include "oem_escape.h"
#include "oem_inspect_action.h"
#include "oem_json.h"
#include "oem_out.h"
#include "oem_pinmap.h"
#include "oem_tool_hw3.h"

#define DEFAULT_IMAGE_NAME "oem.bin"

static const hw_ver_choice_t no_views = {HW_VER_NONE, 0};

static void adopt_and_finish(inspection_t *in, const char *name)
{
    if (in->error.code == IMAGE_OK)
        oem_image_adopt_hw(in->image, &in->chain);
    inspect_file_finish(in, name);
}

void oem_json_report_hw(const char *filename, const hw_ver_choice_t *versions)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    inspection_t *in = inspect_file(name, versions);
    json_report_print(out_report(), name, in);
    adopt_and_finish(in, name);
}

// The pin map and the decompiler need every table sound.
static inspection_t *inspect_whole_chain(const char *name)
{
    inspection_t *in = inspect_file(name, &no_views);
    if (in->error.code != IMAGE_OK)
        inspect_file_finish(in, name);
    return in;
}

void oem_pinmap_hw(const char *filename, const hw_ver_choice_t *versions, bool chosen)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    inspection_t *in = inspect_whole_chain(name);
    int32_t first = pinmap_first_table(&in->chain, versions, chosen);
    if (first < 0) {
        // The message of a device's rebuild of a version the image lacks.
        image_error_t e = {IMAGE_NO_VERSION, -1, 0, 0, versions->version, 0, 0};
        char message[128];
        image_error_text(&e, message, sizeof message);
        inspect_file_die(in, name, message);
    }
    // The page is written in memory, where an element can be one piece,
    // and goes to standard output in one write.
    out_buf_t page = out_memory();
    out_make_room(&page, PINMAP_PAGE_START);
    pinmap_page(&page, name, in->file_size, in->image, &in->chain, (uint32_t)first);
    out_bytes(out_report(), page.data, page.len);
    out_release(&page);
    adopt_and_finish(in, name);
}

// The line of standard error that says a forced text leaves bytes out;
// the name by the plain-text rule, as in the text's own header.
static void forced_warning(out_buf_t *o, const char *name, const decompile_outcome_t *outcome)
{
    out_plain(o, name, strlen(name));
    out_text(o, ": warning: image cannot be reproduced as a board configuration, table:");
    out_int(o, outcome->table);
    out_text(o, ", offset:");
    out_int(o, (int32_t)outcome->offset);
    out_text(o, "; printed with ");
    out_int(o, outcome->ranges);
    out_text(o, " byte range(s) marked \"# not reproduced\"");
    if (outcome->ranges_left_out > 0) {
        out_text(o, "; ");
        out_int(o, outcome->ranges_left_out);
        out_text(o, " more range(s) not marked");
    }
    out_char(o, '\n');
}

static void print_forced_warning(const char *name, const decompile_outcome_t *outcome)
{
    out_buf_t line = out_memory();
    forced_warning(&line, name, outcome);
    fwrite(line.data, 1, line.len, stderr);
    out_release(&line);
}

void oem_decompile_hw(const char *filename, bool force)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    inspection_t *in = inspect_whole_chain(name);
    out_buf_t text = out_memory();
    decompile_outcome_t outcome;
    if (!decompile_image(&text, name, in, force, &outcome)) {
        // Nothing is printed for a refused image.
        out_release(&text);
        char message[160];
        snprintf(message, sizeof message,
                 "image cannot be reproduced as a board configuration, table:%d, offset:%d",
                 (int)outcome.table, (int)outcome.offset);
        inspect_file_die(in, name, message);
    }
    if (outcome.ranges > 0)
        print_forced_warning(name, &outcome);
    out_file_lines(out_report(), text.data, text.len);
    out_release(&text);
    adopt_and_finish(in, name);
}
