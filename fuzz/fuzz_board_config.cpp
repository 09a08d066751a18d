// Compiles each input as a board configuration in memory, on a state of
// its own, as `--input=FILE --output=IMAGE` does; then once more with
// every check of the board's lines, as `--check` does, and inspects the
// image it gives with the image's checks.
#include <setjmp.h>

#include "fuzz_harness.h"
#include "oem_check.h"
#include "oem_compile.h"
#include "oem_inspect.h"

static uint8_t image[IMAGE_BUF_SIZE];
static compile_error_t error;
static inspection_t in;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = (const char *)data;
    uint32_t len = 0;
    // Only running out of memory ends a compile with a fatal error.
    if (setjmp(oem_fatal_return) != 0)
        abort();
    oem_compile_text(text, size, image, &len, &error);

    check_option("--check");
    check_findings_t findings = {NULL, 0, 0};
    memset(image, 0, sizeof image);
    if (oem_compile_text_checked(text, size, image, &len, &error, &findings)) {
        static const hw_ver_choice_t every_version = {HW_VER_ALL, 0};
        inspect(image, len, &every_version, true, &in);
        inspection_release(&in);
    }
    check_findings_release(&findings);
    checks_reset();
    return 0;
}
