// Runs the C reader and the tool's image model on the same bytes and stops
// on any difference: the check of the whole image, and for every hardware
// version the image carries and one it lacks, the table a device finds and
// its error. Each input first gets its CRC-32s and check byte made right,
// so that mutations reach the rebuild instead of stopping at a checksum.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_harness.h"
#include "reader_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader reads no more than the tool does; a longer input only
    // checks that it leaves the rest alone.
    static uint8_t image[IMAGE_BUF_SIZE + 64];
    if (size > sizeof image)
        size = sizeof image;
    memcpy(image, data, size);
    reader_compare::reseal(image, size);
    std::string difference = reader_compare::compare_with_tool(image, size);
    if (!difference.empty()) {
        fprintf(stderr, "the reader differs from the tool: %s\n", difference.c_str());
        abort();
    }
    return 0;
}
