// Feeds each input as a board configuration file to the compiler, then
// writes the image, exactly as `--input=FILE --output=IMAGE` would; then
// once more with every check on, as `--check` would.
#include <setjmp.h>

#include "fuzz_harness.h"
#include "oem_check.h"

static const ScratchFile board_file("board.cfg");
static const ScratchFile image_file("board.bin");

static void compile_and_write(void)
{
    start_input();
    // A fatal error (a rejected line, a too large image) lands back here.
    if (setjmp(oem_fatal_return) == 0) {
        load_database_hw(board_file.path());
        save_database_hw(image_file.path());
    }
    finish_input();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    board_file.write(data, size);
    checks_reset();
    compile_and_write();
    check_option("--check");
    compile_and_write();
    checks_reset();
    return 0;
}
