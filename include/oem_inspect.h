// The inspection: every step an action takes over the bytes of an oem bin
// file, run once. It checks the block, walks the chain (rebuilding every
// differential table on its base), verifies each table's CRC-32, rebuilds
// the device views of the chosen hardware versions and, with checks on,
// finds what the image holds that a device cannot use. It records how far
// it got and what stopped it; it never prints, opens a file or exits.
// Every report (text, JSON, pin map, decompiled text) prints this result.
#ifndef OEM_INSPECT_H
#define OEM_INSPECT_H

#include <stdint.h>

#include "oem_check.h"
#include "oem_image.h"

// Which hardware versions an inspection rebuilds as a device would: one
// version, every distinct version of the chain, or none.
typedef enum { HW_VER_ONE = 0, HW_VER_ALL, HW_VER_NONE } hw_ver_kind_t;

typedef struct _hw_ver_choice_t {
    uint8_t kind;
    uint32_t version; // for HW_VER_ONE
} hw_ver_choice_t;

// How far an inspection got; each stage includes the ones before it.
typedef enum {
    INSPECT_READ = 0,   // the bytes are there; the block failed its check
    INSPECT_BLOCK,      // the block is sound; the walk stopped at a table
    INSPECT_WALKED,     // every table read; one failed its CRC-32
    INSPECT_VERIFIED,   // every table sound; a device view failed
    INSPECT_DONE,       // every chosen view rebuilt
} inspect_stage_t;

typedef struct _inspection_t {
    const uint8_t *image; // IMAGE_BUF_SIZE bytes, zero behind the file's end
    uint32_t file_size;   // IMAGE_BUF_SIZE + 1 for any longer file
    uint8_t stage;
    image_error_t error;  // what stopped it; IMAGE_OK at INSPECT_DONE
    image_chain_t chain;  // from INSPECT_BLOCK on
    int32_t crc_failed;   // the table whose CRC-32 failed, -1 for none
    uint32_t view_count;  // views rebuilt; at INSPECT_VERIFIED the last failed
    image_view_t views[IMAGE_TABLES_MAX];
    bool checked;               // the checks ran (checks on and the chain walked)
    check_findings_t findings;  // theirs
} inspection_t;

// The distinct hardware versions of a walked chain, in chain order; their
// number.
uint32_t chain_versions(const image_chain_t *chain, uint32_t *versions);

// Inspects `image` (IMAGE_BUF_SIZE bytes) of a file of `file_size` bytes,
// rebuilding the views `choice` names, with the image's checks when
// `checks` is set. `in` is the caller's; inspection_release() lets the
// findings go.
void inspect(const uint8_t *image, uint32_t file_size, const hw_ver_choice_t *choice,
             bool checks, inspection_t *in);
void inspection_release(inspection_t *in);

#endif
