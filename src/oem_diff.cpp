// The changes between two inspected images: block, then the device view
// of every hardware version in ascending order, then storage.
#include "oem_diff.h"

#include <stdlib.h>
#include <string.h>

#include "oem_resource_map.h"

// Gathers the differences between two inspected images into one growing list of change records.
// diff_images runs the stages in a fixed order: identity fields, the other block bytes, then pins,
// instances and padding for each hardware version, and storage last. Each stage appends to the
// same diff_t, and a false return means the list could not grow, which ends the comparison.
// board_changes is taken just before the storage stage, so items below that index concern the
// boards and the rest concern only how they are stored. The list belongs to the diff_t until
// diff_release.
static bool add_change(diff_t *d, const diff_change_t *c)
{
    // Room starts at 64 records and doubles: the 65th change grows the list to 128, the 129th to
    // 256. The first call passes NULL to realloc, which then allocates.
    if (d->count == d->cap) {
        uint32_t cap = d->cap ? d->cap * 2 : 64;
        diff_change_t *items = (diff_change_t *)realloc(d->items, cap * sizeof *items);
        // A failed realloc leaves the old block in place and d->items still points to it, so
        // diff_release can free what was gathered.
        if (!items)
            return false;
        d->items = items;
        d->cap = cap;
    }
    d->items[d->count++] = *c;
    return true;
}

// Zeroes the whole record first, so that members a kind does not use read as 0. Callers then fill
// in only what their kind needs.
static diff_change_t change_of(uint8_t kind, uint32_t version)
{
    diff_change_t c;
    memset(&c, 0, sizeof c);
    c.kind = kind;
    c.version = version;
    return c;
}

// For kinds that need just two numbers. These are an old and a new value, except for
// DIFF_BLOCK_BYTES, where they are the first and last offset of a run.
static bool add_values(diff_t *d, uint8_t kind, uint32_t version, uint32_t old_value,
                       uint32_t new_value)
{
    diff_change_t c = change_of(kind, version);
    c.values[0] = old_value;
    c.values[1] = new_value;
    return add_change(d, &c);
}

/* ----------------------------------------------------------------- block */

static void identity_of(const iot_oem_cfg_t *block, uint32_t *fields)
{
    // Indexed by the identity constants, so both sides compare slot by slot and the same number
    // later picks the field's name in the printers.
    fields[DIFF_BOARD_ID] = block->board_id;
    fields[DIFF_MODULE_TYPE] = block->base_cfg.module_type;
    fields[DIFF_VENDOR] = block->misc_cfg.vendor_id;
    fields[DIFF_RESOURCE_VERSION] = block->board_cfg_ver;
}

static bool diff_identity(const iot_oem_cfg_t *old_block, const iot_oem_cfg_t *new_block,
                          diff_t *d)
{
    uint32_t old_fields[DIFF_IDENTITY_COUNT], new_fields[DIFF_IDENTITY_COUNT];
    identity_of(old_block, old_fields);
    identity_of(new_block, new_fields);
    for (uint8_t f = 0; f < DIFF_IDENTITY_COUNT; f++) {
        if (old_fields[f] == new_fields[f])
            continue;
        // Version 0, as the identity belongs to the block and not to one hardware version; the
        // JSON printer leaves the version out for this kind.
        diff_change_t c = change_of(DIFF_IDENTITY, 0);
        c.field = f;
        c.values[0] = old_fields[f];
        c.values[1] = new_fields[f];
        if (!add_change(d, &c))
            return false;
    }
    return true;
}

// Block bytes that the identity fields, the check byte (which follows
// every other byte) and the first table (compared in its view) leave.
static bool is_other_block_byte(uint32_t offset)
{
    const uint32_t module_type = offsetof(iot_oem_cfg_t, base_cfg) + offsetof(iot_oem_base_cfg_t, module_type);
    const uint32_t vendor = offsetof(iot_oem_cfg_t, misc_cfg) + offsetof(iot_oem_misc_cfg_t, vendor_id);
    // Found as the place right after misc_cfg, so a member put between the two would break the
    // skip below.
    const uint32_t board_id = offsetof(iot_oem_cfg_t, misc_cfg) + sizeof(iot_oem_misc_cfg_t);
    if (offset == 0)
        return false;
    if (offset >= module_type && offset < module_type + 4)
        return false;
    if (offset >= vendor && offset < vendor + 2)
        return false;
    // board_id and board_cfg_ver fill the low two bytes of their word.
    if (offset >= board_id && offset < board_id + 2)
        return false;
    return offset < IMAGE_BLOCK_TABLE || offset >= IMAGE_BLOCK_TABLE + IMAGE_TABLE_LEN;
}

// Joins neighbouring differing bytes into runs. If offsets 40, 41 and 43 differ and 42 does not,
// the changes are 40..41 and 43..43. A byte that is compared elsewhere also ends a run.
static bool diff_other_block_bytes(const uint8_t *old_block, const uint8_t *new_block, diff_t *d)
{
    uint32_t offset = 0;
    while (offset < IMAGE_BLOCK_LEN) {
        if (!is_other_block_byte(offset) || old_block[offset] == new_block[offset]) {
            offset++;
            continue;
        }
        uint32_t first = offset;
        // Looks one byte ahead, so that offset stops on the last differing byte: the recorded end
        // is inclusive. The length test comes first and keeps both reads inside the block.
        while (offset + 1 < IMAGE_BLOCK_LEN && is_other_block_byte(offset + 1) &&
               old_block[offset + 1] != new_block[offset + 1])
            offset++;
        if (!add_values(d, DIFF_BLOCK_BYTES, 0, first, offset))
            return false;
        offset++;
    }
    return true;
}

/* ---------------------------------------------------------------- views */

// The hardware versions of both, ascending, each once.
static uint32_t version_union(const inspection_t *a, const inspection_t *b, uint32_t *versions)
{
    uint32_t count = 0;
    const inspection_t *sides[2] = {a, b};
    for (const inspection_t *in : sides) {
        for (uint32_t k = 0; k < in->view_count; k++) {
            uint32_t v = in->views[k].version;
            uint32_t at = 0;
            // Finds the insertion place in the sorted list. With {1, 5} gathered and 3 to add, it
            // stops at index 1; the 5 then moves up and the list becomes {1, 3, 5}.
            while (at < count && versions[at] < v)
                at++;
            if (at < count && versions[at] == v)
                continue;
            memmove(versions + at + 1, versions + at, (count - at) * sizeof *versions);
            versions[at] = v;
            count++;
        }
    }
    return count;
}

// NULL tells the caller that this side lacks the version, which is how added and removed versions
// are recognised.
static const image_view_t *view_of(const inspection_t *in, uint32_t version)
{
    for (uint32_t k = 0; k < in->view_count; k++)
        if (in->views[k].version == version)
            return &in->views[k];
    return NULL;
}

// One bit for each differing member, 0 when the slots agree. The printers test bit f for the name
// at index f, so bits and name tables have to keep the same order.
static uint8_t pin_fields_changed(const iot_pin_cfg_v1_t *a, const iot_pin_cfg_v1_t *b)
{
    return (uint8_t)((a->gpio != b->gpio ? DIFF_PIN_GPIO : 0) |
                     (a->inid != b->inid ? DIFF_PIN_INPUT : 0) |
                     (a->outid != b->outid ? DIFF_PIN_OUTPUT : 0) |
                     (a->core != b->core ? DIFF_PIN_CORE : 0) |
                     (a->func != b->func ? DIFF_PIN_FUNC : 0) |
                     (a->purpose != b->purpose ? DIFF_PIN_PURPOSE : 0));
}

// Slots are compared by index and not by what they carry: a signal moved from slot 3 to a free
// slot 7 gives two changes, one for each slot.
static bool diff_pins(uint32_t version, const iot_board_info_v1_t *a,
                      const iot_board_info_v1_t *b, diff_t *d)
{
    for (uint8_t slot = 0; slot < IMAGE_PIN_SLOTS; slot++) {
        uint8_t fields = pin_fields_changed(&a->pin[slot], &b->pin[slot]);
        if (!fields)
            continue;
        diff_change_t c = change_of(DIFF_PIN, version);
        c.index = slot;
        c.fields = fields;
        c.pins[0] = a->pin[slot];
        c.pins[1] = b->pin[slot];
        if (!add_change(d, &c))
            return false;
    }
    return true;
}

static bool diff_instances(uint32_t version, const iot_board_info_v1_t *a,
                           const iot_board_info_v1_t *b, diff_t *d)
{
    for (uint8_t category = CATEGORY_FIRST_ENTRIES; category <= CATEGORY_LAST_ENTRIES;
         category++) {
        // The category map says how many entries a category has, so both sides are read at the
        // same places.
        for (uint8_t n = 0; n < oem_category_map[category].entries; n++) {
            const iot_peripheral_cfg_v1_t *x = resource_entry(a, category, n);
            const iot_peripheral_cfg_v1_t *y = resource_entry(b, category, n);
            uint8_t fields = (uint8_t)((x->core != y->core ? DIFF_ENTRY_CORE : 0) |
                                       (x->purpose != y->purpose ? DIFF_ENTRY_PURPOSE : 0));
            if (!fields)
                continue;
            diff_change_t c = change_of(DIFF_INSTANCE, version);
            c.category = category;
            c.index = n;
            c.fields = fields;
            c.entries[0] = *x;
            c.entries[1] = *y;
            if (!add_change(d, &c))
                return false;
        }
    }
    return true;
}

// The view's body: everything a board reads after the header.
static bool diff_view(uint32_t version, const iot_board_info_v1_t *a,
                      const iot_board_info_v1_t *b, diff_t *d)
{
    if (!diff_pins(version, a, b, d) || !diff_instances(version, a, b, d))
        return false;
    // Differing padding gives a single change, without saying which bytes differ.
    if (memcmp(a->padding, b->padding, sizeof a->padding) == 0)
        return true;
    diff_change_t c = change_of(DIFF_PADDING, version);
    return add_change(d, &c);
}

static bool diff_versions(const inspection_t *a, const inspection_t *b, const uint32_t *versions,
                          uint32_t count, diff_t *d)
{
    for (uint32_t i = 0; i < count; i++) {
        const image_view_t *x = view_of(a, versions[i]);
        const image_view_t *y = view_of(b, versions[i]);
        // Used only when one side lacks the version; with both present, diff_view adds its own
        // records and this one is dropped. The versions come from the union, so a missing x means
        // that y exists.
        diff_change_t c = change_of(x ? DIFF_VERSION_REMOVED : DIFF_VERSION_ADDED, versions[i]);
        bool ok = x && y ? diff_view(versions[i], &x->rc, &y->rc, d) : add_change(d, &c);
        if (!ok)
            return false;
    }
    return true;
}

/* -------------------------------------------------------------- storage */

static diff_stored_t stored_of(const image_view_t *view)
{
    diff_stored_t s;
    s.whole = view->whole;
    // A whole table gets base 0, so two whole tables compare equal whatever their headers hold in
    // diff_hw_ver.
    s.base = view->whole ? 0 : view->rc.hdr.diff_hw_ver;
    return s;
}

static bool diff_storage_of(const image_view_t *x, const image_view_t *y, diff_t *d)
{
    // Recorded one lower than the position: a move from position 1 to 3 is kept as table 0 to
    // table 2.
    if (x->position != y->position &&
        !add_values(d, DIFF_TABLE_INDEX, x->version, x->position - 1u, y->position - 1u))
        return false;
    diff_stored_t s = stored_of(x), t = stored_of(y);
    // Compared member by member, as stored_of leaves any padding inside the structure unset.
    if (s.whole == t.whole && s.base == t.base)
        return true;
    diff_change_t c = change_of(DIFF_STORED, x->version);
    c.stored[0] = s;
    c.stored[1] = t;
    return add_change(d, &c);
}

static bool diff_storage(const inspection_t *a, const inspection_t *b, const uint32_t *versions,
                         uint32_t count, diff_t *d)
{
    if (a->file_size != b->file_size &&
        !add_values(d, DIFF_SIZE, 0, a->file_size, b->file_size))
        return false;
    if (a->chain.count != b->chain.count &&
        !add_values(d, DIFF_TABLES, 0, a->chain.count, b->chain.count))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        const image_view_t *x = view_of(a, versions[i]);
        const image_view_t *y = view_of(b, versions[i]);
        // A version on one side only is skipped here; diff_versions has already recorded it as
        // added or removed.
        if (x && y && !diff_storage_of(x, y, d))
            return false;
    }
    return true;
}

bool diff_images(const inspection_t *old_in, const inspection_t *new_in, diff_t *out)
{
    // Room for the case where the two sides share no version, when the union is as long as both
    // view lists together.
    uint32_t versions[2 * IMAGE_TABLES_MAX];
    uint32_t count = version_union(old_in, new_in, versions);
    // Has to come before the first stage, as add_change reads count and cap and hands items to
    // realloc.
    out->items = NULL;
    out->count = out->cap = 0;
    const iot_oem_cfg_t *a = (const iot_oem_cfg_t *)old_in->image;
    const iot_oem_cfg_t *b = (const iot_oem_cfg_t *)new_in->image;
    bool ok = diff_identity(a, b, out) &&
              diff_other_block_bytes(old_in->image, new_in->image, out) &&
              diff_versions(old_in, new_in, versions, count, out);
    // Marks the border between board and storage changes. Taken any later, it would count storage
    // changes too, and a mere change of layout would be reported as differing boards.
    out->board_changes = out->count;
    return ok && diff_storage(old_in, new_in, versions, count, out);
}

// Leaves an empty list behind, so releasing it a second time does no harm.
void diff_release(diff_t *d)
{
    free(d->items);
    d->items = NULL;
    d->count = d->cap = d->board_changes = 0;
}
