// Feeds each input as an oem bin file whose check byte and table CRC-32s
// are first made right, so that mutations reach the chain walk, every
// device's rebuild, the image's checks, the JSON report, the decompiler and
// the pin map
// instead of stopping at a checksum.
#include <setjmp.h>
#include <string.h>

#include "fuzz_harness.h"
#include "oem_actions.h"
#include "oem_check.h"
#include "oem_decompile.h"
#include "oem_image.h"

static const ScratchFile image_file("sealed.bin");
static uint8_t image[IMAGE_BUF_SIZE];
static image_chain_t chain;

// Every table the walk rebuilt gets the CRC-32 of its complete bytes in
// its stored header; then the block its check byte, which covers the
// block's own table header.
static void seal(size_t size)
{
    image_walk(image, &chain);
    for (uint32_t k = 0; k < chain.count; k++) {
        uint32_t at = chain.table[k].offset;
        if (at + 4 <= size)
            memcpy(image + at, &chain.table[k].crc, 4);
    }
    if (size >= IMAGE_BLOCK_LEN)
        image[0] = image_block_check((const iot_oem_cfg_t *)image);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > IMAGE_BUF_SIZE)
        size = IMAGE_BUF_SIZE;
    memset(image, 0, sizeof image);
    memcpy(image, data, size);
    seal(size);
    image_file.write(image, size);

    static const hw_ver_choice_t every_version = {HW_VER_ALL, 0};
    // The image's checks run too, as after --check.
    check_option("--check");
    start_input();
    if (setjmp(oem_fatal_return) == 0)
        oem_bin_file_parse_versions_hw(image_file.path(), &every_version);
    finish_input();
    start_input();
    if (setjmp(oem_fatal_return) == 0)
        oem_json_report_hw(image_file.path(), &every_version);
    finish_input();
    checks_reset();
    start_input();
    if (setjmp(oem_fatal_return) == 0)
        oem_decompile_hw(image_file.path(), true);
    finish_input();
    // The pin map, with version 2 shown first on every other input.
    static const hw_ver_choice_t version_2 = {HW_VER_ONE, 2};
    start_input();
    if (setjmp(oem_fatal_return) == 0)
        oem_pinmap_hw(image_file.path(), &version_2, size % 2 == 0);
    finish_input();
    return 0;
}
