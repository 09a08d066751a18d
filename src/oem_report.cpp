// The text report: loader -> chain walk -> dump of every table -> the
// tables a device of each chosen version rebuilds.
#include "oem_report.h"

#include <string.h>

#include "oem_escape.h"
#include "oem_resource_map.h"

/* ------------------------------------------------------------------ dump */

// "pin info, index:%d, gpio:%d, core:%d, func:%d, inid:%d, outid:%d, purpose:%d\n"
static void print_pin_entries(out_buf_t *o, const iot_board_info_v1_t *rc)
{
    for (uint8_t i = 0; i < IMAGE_PIN_SLOTS; i++) {
        const iot_pin_cfg_v1_t *pin = &rc->pin[i];
        if (pin->gpio == IMAGE_FREE)
            continue;
        char *p = out_reserve(o, 128);
        p = put_dec(PUT_LITERAL(p, "pin info, index:"), i);
        p = put_dec(PUT_LITERAL(p, ", gpio:"), pin->gpio);
        p = put_dec(PUT_LITERAL(p, ", core:"), pin->core);
        p = put_dec(PUT_LITERAL(p, ", func:"), pin->func);
        p = put_dec(PUT_LITERAL(p, ", inid:"), pin->inid);
        p = put_dec(PUT_LITERAL(p, ", outid:"), pin->outid);
        p = put_dec(PUT_LITERAL(p, ", purpose:"), pin->purpose);
        *p++ = '\n';
        out_commit(o, p);
    }
}

// The peripheral arrays uart..wdg, in table order, each under its name:
// "uart info, index:%d, core:%d, purpose:%d\n" and so on.
static void print_peripheral_entries(out_buf_t *o, const iot_board_info_v1_t *rc)
{
    for (uint8_t category = CATEGORY_FIRST_ENTRIES; category <= CATEGORY_LAST_ENTRIES;
         category++) {
        const char *name = g_category_string[category];
        for (uint8_t i = 0; i < oem_category_map[category].entries; i++) {
            const iot_peripheral_cfg_v1_t *e = resource_entry(rc, category, i);
            if (e->core == IMAGE_FREE)
                continue;
            char *p = out_reserve(o, 64);
            p = put_bytes(p, name, strlen(name));
            p = put_dec(PUT_LITERAL(p, " info, index:"), i);
            p = put_dec(PUT_LITERAL(p, ", core:"), e->core);
            p = put_dec(PUT_LITERAL(p, ", purpose:"), e->purpose);
            *p++ = '\n';
            out_commit(o, p);
        }
    }
}

// One table; its CRC-32 `crc` was computed over the complete table. A
// table that fails it ends the report after its header line.
static void oem_resource_info_dump(out_buf_t *o, const iot_board_info_v1_t *ptr_rc, uint32_t crc)
{
    const iot_oem_rc_hdr_v1_t *hdr = &ptr_rc->hdr;
    out_text(o, "resource info, crc:0x");
    out_hex08(o, hdr->crc);
    out_text(o, ", hw_version:0x");
    out_hex08(o, hdr->hw_version);
    out_text(o, ", mode:");
    out_dec(o, hdr->mode);
    out_text(o, ", diff hw_ver:0x");
    out_hex08(o, hdr->diff_hw_ver);
    out_text(o, ", length:");
    out_dec(o, hdr->length);
    out_text(o, ", have next:");
    out_dec(o, hdr->have_next);
    out_char(o, '\n');
    if (crc != hdr->crc)
        return;
    out_text(o, "resource crc check pass\n");
    print_pin_entries(o, ptr_rc);
    print_peripheral_entries(o, ptr_rc);
    out_char(o, '\n');
}

/* ------------------------------------------------------------ chain walk */

static void print_table_found(out_buf_t *o, uint32_t offset, bool kind_known, bool whole)
{
    out_text(o, "find next rc, offset:");
    out_dec(o, offset);
    out_char(o, '\n');
    if (kind_known)
        out_text(o, whole ? "full resource table\n" : "differential resource table\n");
}

// The walk's lines, table by table, and the table it could not read.
static void print_walk(out_buf_t *o, const image_chain_t *chain)
{
    for (uint32_t i = 1; i < chain->count; i++)
        print_table_found(o, chain->table[i].offset, true, chain->table[i].whole);
    if (chain->error.code != IMAGE_OK)
        print_table_found(o, chain->failed_offset, chain->failed_kind_known,
                          chain->failed_whole);
}

// Every table in chain order, up to one that fails its CRC-32.
static void oem_bin_file_parse_hw_all(out_buf_t *o, const inspection_t *in)
{
    const image_chain_t *chain = &in->chain;
    out_text(o, "total of ");
    out_dec(o, chain->count);
    out_text(o, " resource table\n");
    uint32_t last = in->crc_failed >= 0 ? (uint32_t)in->crc_failed : chain->count - 1;
    for (uint32_t cnt = 0; cnt <= last; cnt++) {
        out_text(o, "============= resource counter:");
        out_dec(o, cnt);
        out_text(o, " =============\n");
        oem_resource_info_dump(o, &chain->table[cnt].rc, chain->table[cnt].crc);
    }
}

/* -------------------------------------------------------- reconstruction */

static void print_diff_chain(out_buf_t *o, const image_view_t *view)
{
    out_text(o, "get diff deep:");
    out_dec(o, view->depth);
    out_text(o, ", array:");
    for (uint8_t k = 0; k < view->depth; k++) {
        out_dec(o, view->chain[k]);
        out_text(o, ", ");
    }
    out_char(o, '\n');
}

// The table a device of the view's version picks, as far as its rebuild
// got.
static void oem_bin_file_parse_hw_specific(out_buf_t *o, const image_view_t *view)
{
    out_text(o, "parse hw version:0x");
    out_hex08(o, view->version);
    out_char(o, '\n');
    if (view->stage == VIEW_SEARCH)
        return;
    out_text(o, "match resource counter:");
    out_dec(o, view->position);
    out_char(o, '\n');
    if (view->stage == VIEW_MATCHED && view->error.code != IMAGE_OK)
        return;
    if (!view->whole)
        print_diff_chain(o, view);
    if (view->error.code != IMAGE_OK)
        return;
    out_text(o, "============= resource hw version:0x");
    out_hex08(o, view->version);
    out_text(o, " =============\n");
    oem_resource_info_dump(o, &view->rc, view->crc);
}

/* ---------------------------------------------------------------- loader */

static void print_block_identity(out_buf_t *o, const uint8_t *image)
{
    iot_oem_cfg_t block;
    memcpy(&block, image, sizeof block);
    // The vendor code is the text from byte 44 up to the first zero byte,
    // never past the end of the block.
    const char *vendor = (const char *)image + offsetof(iot_oem_cfg_t, misc_cfg);
    size_t vendor_max = IMAGE_BLOCK_LEN - offsetof(iot_oem_cfg_t, misc_cfg);
    out_text(o, "board id:");
    out_dec(o, block.board_id);
    out_text(o, "\nmodule type:");
    out_int(o, (int32_t)block.base_cfg.module_type);
    out_text(o, "\nvendor id:");
    out_file_bytes(o, vendor, strnlen(vendor, vendor_max));
    out_text(o, "\nresource version:");
    out_dec(o, block.board_cfg_ver);
    out_char(o, '\n');
}

void report_print_opened(out_buf_t *o, const char *name)
{
    out_text(o, "open oem bin file(");
    out_file_bytes(o, name, strlen(name));
    out_text(o, ") succeed\n");
}

void report_print(out_buf_t *o, const inspection_t *in)
{
    if (in->stage == INSPECT_READ)
        return;
    print_block_identity(o, in->image);
    print_walk(o, &in->chain);
    if (in->stage == INSPECT_BLOCK)
        return;
    oem_bin_file_parse_hw_all(o, in);
    if (in->stage == INSPECT_WALKED)
        return;
    for (uint32_t i = 0; i < in->view_count; i++)
        oem_bin_file_parse_hw_specific(o, &in->views[i]);
}
