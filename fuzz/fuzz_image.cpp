// Inspects each input as an oem bin file, on a state of its own, and
// prints it as every report does: the text report of `--parse=`, and the
// board configuration of `--decompile=`.
#include <setjmp.h>

#include "fuzz_harness.h"
#include "oem_decompile.h"
#include "oem_inspect.h"
#include "oem_report.h"

static uint8_t image[IMAGE_BUF_SIZE];
static inspection_t in;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_image_bytes(data, size, image);
    static const hw_ver_choice_t version_2 = {HW_VER_ONE, 2};
    // Only running out of memory ends a report with a fatal error.
    if (setjmp(oem_fatal_return) != 0)
        abort();
    inspect(image, fuzz_file_size(size), &version_2, false, &in);
    out_buf_t o = out_memory();
    report_print_opened(&o, "image.bin");
    report_print(&o, &in);
    if (in.stage >= INSPECT_VERIFIED) {
        decompile_outcome_t outcome;
        o.len = 0;
        decompile_image(&o, "image.bin", &in, false, &outcome);
    }
    out_release(&o);
    inspection_release(&in);
    return 0;
}
