// The inspection: block check -> walk -> CRC-32 of every table -> device
// views -> the image's checks, each step once, its result kept as values.
#include "oem_inspect.h"

#include <string.h>

// Runs the inspection of one image in a fixed order and keeps each result in an inspection_t,
// whose stage names the last step that passed. inspect() drives it: block check, chain walk,
// optional checks, CRC comparison, then device views, stopping at the first error. Views are
// rebuilt for one version, for every distinct version of the chain, or not at all. The distinct
// versions keep their first appearance, so {5, 7, 5} gives {5, 7}, and the output array needs room
// for as many entries as the chain has tables.
uint32_t chain_versions(const image_chain_t *chain, uint32_t *versions)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < chain->count; i++) {
        uint32_t version = chain->table[i].rc.hdr.hw_version;
        bool seen = false;
        for (uint32_t k = 0; k < count && !seen; k++)
            seen = versions[k] == version;
        if (!seen)
            versions[count++] = version;
    }
    return count;
}

static image_error_t table_crc_error(int32_t table, const iot_board_info_v1_t *rc,
                                     uint32_t computed)
{
    image_error_t e;
    memset(&e, 0, sizeof e);
    e.code = IMAGE_TABLE_CRC;
    e.table = table;
    e.stored = rc->hdr.crc;
    e.computed = computed;
    return e;
}

// Rebuilds the views of `versions` in order, up to the first that fails:
// to rebuild, or to match the CRC-32 its matched table was sealed with.
static bool rebuild_views(inspection_t *in, const uint32_t *versions, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        // Counted before the rebuild, so that a failed view is kept and reported too.
        image_view_t *view = &in->views[in->view_count++];
        image_device_view(in->image, versions[i], view);
        if (view->error.code == IMAGE_OK && view->crc != view->rc.hdr.crc)
            in->error = table_crc_error(view->position - 1, &view->rc, view->crc);
        else
            in->error = view->error;
        if (in->error.code != IMAGE_OK)
            return false;
    }
    return true;
}

static bool rebuild_chosen_views(inspection_t *in, const hw_ver_choice_t *choice)
{
    if (choice->kind == HW_VER_ONE)
        return rebuild_views(in, &choice->version, 1);
    if (choice->kind == HW_VER_ALL) {
        uint32_t versions[IMAGE_TABLES_MAX];
        return rebuild_views(in, versions, chain_versions(&in->chain, versions));
    }
    // With no version chosen there is nothing to rebuild, which counts as success and lets the
    // inspection reach INSPECT_DONE.
    return true;
}

// Keeps the image pointer without copying the bytes, so they must outlive the inspection.
void inspect(const uint8_t *image, uint32_t file_size, const hw_ver_choice_t *choice,
             bool checks, inspection_t *in)
{
    in->image = image;
    in->file_size = file_size;
    in->stage = INSPECT_READ;
    in->chain.count = 0;
    in->crc_failed = -1;
    in->view_count = 0;
    in->checked = false;
    in->findings = check_findings_t{NULL, 0, 0, NULL, 0};
    in->error = image_check_block(image);
    if (in->error.code != IMAGE_OK)
        return;
    in->stage = INSPECT_BLOCK;
    image_walk(image, &in->chain);
    in->error = in->chain.error;
    if (in->error.code != IMAGE_OK)
        return;
    in->stage = INSPECT_WALKED;
    // Runs before the CRC comparison, so findings are available even for an image whose tables
    // fail it.
    if (checks) {
        check_image(image, file_size, &in->chain, &in->findings);
        in->checked = true;
    }
    in->crc_failed = image_first_crc_error(&in->chain);
    if (in->crc_failed >= 0) {
        const image_table_t *t = &in->chain.table[in->crc_failed];
        in->error = table_crc_error(in->crc_failed, &t->rc, t->crc);
        return;
    }
    in->stage = INSPECT_VERIFIED;
    if (rebuild_chosen_views(in, choice))
        in->stage = INSPECT_DONE;
}

// inspect() overwrites the findings without releasing them, so call this before the same struct is
// filled again.
void inspection_release(inspection_t *in)
{
    check_findings_release(&in->findings);
}
