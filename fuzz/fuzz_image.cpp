// Feeds each input as an oem bin file to the inspector, exactly as
// `--parse=IMAGE` would: block check, chain walk, reconstruction and dumps.
#include <setjmp.h>

#include "fuzz_harness.h"

static const ScratchFile image_file("image.bin");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    image_file.write(data, size);
    start_input();
    // A fatal error (a failed check, a malformed table) lands back here.
    if (setjmp(oem_fatal_return) == 0)
        oem_bin_file_parse_hw(image_file.path());
    finish_input();
    return 0;
}
