// Feeds each input as an oem bin file whose check byte and table CRC-32s
// are first made right, so that mutations reach the chain walk, every
// device's rebuild, the image's checks, the JSON report, the decompiler and
// the pin map
// instead of stopping at a checksum.
#include <setjmp.h>
#include <string.h>

#include "fuzz_harness.h"
#include "oem_check.h"
#include "oem_decompile.h"
#include "oem_diff.h"
#include "oem_diff_print.h"
#include "oem_image.h"
#include "oem_inspect.h"
#include "oem_json.h"
#include "oem_pin_table.h"
#include "oem_pinmap.h"
#include "oem_report.h"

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

static inspection_t in;

// Every printer of the inspection, into memory.
static void print_every_report(out_buf_t *o, bool pinmap_version_first)
{
    report_print(o, &in);
    o->len = 0;
    json_report_print(o, "sealed.bin", &in);
    o->len = 0;
    pin_table_csv(o, "sealed.bin", &in);
    o->len = 0;
    pin_table_markdown(o, "sealed.bin", &in);
    if (in.stage < INSPECT_VERIFIED)
        return;
    decompile_outcome_t outcome;
    o->len = 0;
    decompile_image(o, "sealed.bin", &in, true, &outcome);
    // The pin map, with version 2 shown first on every other input.
    static const hw_ver_choice_t version_2 = {HW_VER_ONE, 2};
    int32_t first = pinmap_first_table(&in.chain, &version_2, pinmap_version_first);
    o->len = 0;
    if (first >= 0)
        pinmap_page(o, "sealed.bin", in.file_size, in.image, &in.chain, (uint32_t)first);
}

// The image against itself: no board gets anything different.
static void diff_with_itself(out_buf_t *o)
{
    if (in.stage != INSPECT_DONE)
        return;
    diff_t d;
    if (!diff_images(&in, &in, &d))
        abort();
    if (d.board_changes != 0)
        abort();
    o->len = 0;
    diff_print_text(o, &d);
    diff_release(&d);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_image_bytes(data, size, image);
    seal(size < IMAGE_BUF_SIZE ? size : IMAGE_BUF_SIZE);
    // Only running out of memory ends a report with a fatal error.
    if (setjmp(oem_fatal_return) != 0)
        abort();
    static const hw_ver_choice_t every_version = {HW_VER_ALL, 0};
    // The image's checks run too, as after --check.
    check_option("--check");
    inspect(image, fuzz_file_size(size), &every_version, true, &in);
    out_buf_t o = out_memory();
    print_every_report(&o, size % 2 == 0);
    diff_with_itself(&o);
    out_release(&o);
    inspection_release(&in);
    checks_reset();
    return 0;
}
