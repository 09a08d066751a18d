// The frame of an inspecting action: file -> inspect() -> (the action's
// report) -> findings and the error's message.
#include "oem_inspect_action.h"

#include <string.h>

#include "oem_common.h"
#include "oem_image_file.h"

// Frames an inspecting action: open and read the file, inspect it, then print the findings and end
// with the error's message if there is one. The image and the inspection live in static storage,
// so one result is valid at a time and the next read replaces it.
FILE *inspect_file_open(const char *name)
{
    int error_number = 0;
    FILE *fp = image_file_open(name, &error_number);
    if (!fp)
        die("open oem bin file(%s) failed, %s", name, strerror(error_number));
    return fp;
}

inspection_t *inspect_file_read(FILE *fp, const char *name, const hw_ver_choice_t *choice)
{
    static uint8_t image[IMAGE_BUF_SIZE];
    static uint32_t image_used; // bytes an earlier file left, zero behind them
    static inspection_t in;
    uint32_t size = 0;
    int error_number = 0;
    if (image_file_read(fp, image, &size, &error_number) != IMAGE_FILE_OK)
        die("error reading %s: %s", name, strerror(error_number));
    // The inspection reads zeros behind the file's end.
    if (size < image_used)
        memset(image + size, 0, image_used - size);
    // A size of IMAGE_BUF_SIZE + 1 marks a longer file, hence the cap. After a file of 4096 bytes,
    // one of 1500 clears bytes 1500 to 4095 and leaves 1500 here.
    image_used = size < IMAGE_BUF_SIZE ? size : IMAGE_BUF_SIZE;
    inspect(image, size, choice, checks_on(), &in);
    return &in;
}

inspection_t *inspect_file(const char *name, const hw_ver_choice_t *choice)
{
    return inspect_file_read(inspect_file_open(name), name, choice);
}

static void print_findings(inspection_t *in, const char *name)
{
    if (in->checked)
        check_print(name, &in->findings);
}

void inspect_file_die(inspection_t *in, const char *name, const char *message)
{
    // Findings are printed before their release, and the message follows them.
    print_findings(in, name);
    inspection_release(in);
    die_message(message);
}

void inspect_file_finish(inspection_t *in, const char *name)
{
    if (in->error.code != IMAGE_OK) {
        char message[256];
        image_error_text(&in->error, message, sizeof message);
        inspect_file_die(in, name, message);
    }
    print_findings(in, name);
    check_stop_if_failed(name, &in->findings);
    inspection_release(in);
}
