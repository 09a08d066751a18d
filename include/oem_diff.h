// What two inspected images give boards differently, as a list of values:
// the identity fields and other bytes of the block, and for every hardware
// version of either image its device view (added, removed, or its pin
// slots, peripheral entries and padding); then, apart, what only the
// storage of the same views changed. Pure: it reads two inspections that
// rebuilt every version and fills the list; printers turn it into text or
// JSON.
#ifndef OEM_DIFF_H
#define OEM_DIFF_H

#include <stdint.h>

#include "oem_inspect.h"

typedef enum {
    // what a board gets
    DIFF_IDENTITY = 0,    // field: a diff_identity_t; values old, new
    DIFF_BLOCK_BYTES,     // values: the first and last block offset of a run that differs
    DIFF_VERSION_ADDED,   // version
    DIFF_VERSION_REMOVED, // version
    DIFF_PIN,             // version, index: the slot; fields: DIFF_PIN_* bits; pins
    DIFF_INSTANCE,        // version, category, index; fields: DIFF_ENTRY_* bits; entries
    DIFF_PADDING,         // version: the view's padding bytes differ
    // what only the storage changed
    DIFF_SIZE,            // values: file sizes
    DIFF_TABLES,          // values: tables in the chain
    DIFF_TABLE_INDEX,     // version; values: chain index of the table a device matches
    DIFF_STORED,          // version; stored: whole or differences, and the base
} diff_kind_t;

// The first kind that changes nothing a board gets.
#define DIFF_FIRST_STORAGE DIFF_SIZE

typedef enum {
    DIFF_BOARD_ID = 0,
    DIFF_MODULE_TYPE,
    DIFF_VENDOR,
    DIFF_RESOURCE_VERSION,
    DIFF_IDENTITY_COUNT
} diff_identity_t;

// Fields of a pin slot, in the order changes name them.
typedef enum {
    DIFF_PIN_GPIO = 1 << 0,
    DIFF_PIN_INPUT = 1 << 1,
    DIFF_PIN_OUTPUT = 1 << 2,
    DIFF_PIN_CORE = 1 << 3,
    DIFF_PIN_FUNC = 1 << 4,
    DIFF_PIN_PURPOSE = 1 << 5,
} diff_pin_field_t;

typedef enum { DIFF_ENTRY_CORE = 1 << 0, DIFF_ENTRY_PURPOSE = 1 << 1 } diff_entry_field_t;

// What a side of a comparison was read as.
typedef enum { DIFF_SIDE_IMAGE = 0, DIFF_SIDE_CONFIGURATION } diff_side_t;

// How the table a device matches is stored.
typedef struct _diff_stored_t {
    uint8_t whole;
    uint32_t base; // hw_version of its base, for differences
} diff_stored_t;

typedef struct _diff_change_t {
    uint8_t kind;
    uint8_t field;    // DIFF_IDENTITY
    uint8_t fields;   // DIFF_PIN, DIFF_INSTANCE: the bits of what changed
    uint8_t category; // DIFF_INSTANCE
    uint8_t index;    // DIFF_PIN: the slot; DIFF_INSTANCE: the instance number
    uint32_t version;
    uint32_t values[2]; // old, new
    iot_pin_cfg_v1_t pins[2];
    iot_peripheral_cfg_v1_t entries[2];
    diff_stored_t stored[2];
} diff_change_t;

typedef struct _diff_t {
    diff_change_t *items; // board changes first, then storage changes
    uint32_t count;
    uint32_t cap;
    uint32_t board_changes; // items before the first storage change
} diff_t;

// The changes from `old_in` to `new_in`, both inspected to INSPECT_DONE
// with every version rebuilt. False when memory runs out.
bool diff_images(const inspection_t *old_in, const inspection_t *new_in, diff_t *out);
void diff_release(diff_t *d);

#endif
