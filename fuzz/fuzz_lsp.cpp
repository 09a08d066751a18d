// Feeds each input to the language server as its standard input: framing,
// the JSON reader, dispatch and every request on whatever documents the
// input opens. What the server writes goes to a sink that drops it.
#include <setjmp.h>
#include <stdio.h>

#include "fuzz_harness.h"
#include "oem_check.h"
#include "oem_lsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!in || !sink)
        abort();
    if (setjmp(oem_fatal_return) == 0)
        oem_lsp_run(in, sink);
    fclose(in);
    checks_reset();
    return 0;
}
