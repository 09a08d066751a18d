// Compiles each input as a board configuration, in memory; a configuration
// that compiles must decompile into text that compiles into the very same
// image. Anything else is a finding.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_harness.h"
#include "oem_compile.h"
#include "oem_decompile.h"

static uint8_t image[IMAGE_BUF_SIZE];
static uint8_t again[COMPILED_IMAGE_MAX];
static image_chain_t chain;
static compile_error_t error;
static const uint8_t natural_form[IMAGE_TABLES_MAX] = {0};

// Prints what went wrong and stops the run: libFuzzer keeps the input.
[[noreturn]] static void finding(const char *what, const out_buf_t *text)
{
    fprintf(stderr, "round trip: %s\n", what);
    if (text)
        fwrite(text->data, 1, text->len, stderr);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint32_t len = 0, len_again = 0;
    memset(image, 0, sizeof image);
    if (setjmp(oem_fatal_return) != 0)
        finding("a fatal error", NULL);
    if (!oem_compile_text((const char *)data, size, image, &len, &error))
        return 0;
    image_walk(image, &chain);
    if (chain.error.code != IMAGE_OK || image_first_crc_error(&chain) >= 0)
        finding("the compiled image does not walk", NULL);
    out_buf_t text = out_memory();
    decompile_text(&text, "input", &chain, natural_form, image, NULL, 0);
    if (!oem_compile_text(text.data, text.len, again, &len_again, &error))
        finding(error.message, &text);
    if (len_again != len || memcmp(image, again, len) != 0)
        finding("the decompiled text gives other bytes", &text);
    out_release(&text);
    return 0;
}
