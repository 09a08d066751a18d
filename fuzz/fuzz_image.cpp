// Feeds each input as an oem bin file to the inspector, exactly as
// `--parse=IMAGE` would (block check, chain walk, reconstruction and
// dumps), and then to the decompiler, as `--decompile=IMAGE` would.
#include <setjmp.h>

#include "fuzz_harness.h"
#include "oem_actions.h"
#include "oem_decompile.h"

static const ScratchFile image_file("image.bin");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    image_file.write(data, size);
    start_input();
    // A fatal error (a failed check, a malformed table) lands back here.
    if (setjmp(oem_fatal_return) == 0)
        oem_bin_file_parse_hw(image_file.path());
    finish_input();
    // The decompiler reads the same image its own way.
    start_input();
    if (setjmp(oem_fatal_return) == 0)
        oem_decompile_hw(image_file.path(), false);
    finish_input();
    return 0;
}
