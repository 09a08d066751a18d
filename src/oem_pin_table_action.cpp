// --csv= and --markdown=: file -> inspect() of every version -> pin table
// printer -> the run's image.
#include "oem_pin_table_action.h"

#include "oem_inspect_action.h"
#include "oem_out.h"
#include "oem_pin_table.h"
#include "oem_tool_hw3.h"

typedef void pin_table_printer_t(out_buf_t *o, const char *name, const inspection_t *in);

static void print_pin_tables(const char *name, pin_table_printer_t *print)
{
    static const hw_ver_choice_t every_version = {HW_VER_ALL, 0};
    inspection_t *in = inspect_file(name, &every_version);
    // The printer runs whatever the inspection's outcome, since it chooses by stage what it may
    // show: the file's name alone, or also the identity and the views that passed.
    print(out_report(), name, in);
    // An inspection that ended in an error leaves the run's image as it was.
    if (in->error.code == IMAGE_OK)
        oem_image_adopt_hw(in->image, &in->chain);
    inspect_file_finish(in, name);
}

void oem_pin_table_csv_hw(const char *filename)
{
    print_pin_tables(filename, pin_table_csv);
}

void oem_pin_table_markdown_hw(const char *filename)
{
    print_pin_tables(filename, pin_table_markdown);
}
