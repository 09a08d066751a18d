// What the pin map shows of a walked chain, worked out before any of it is
// written: each table's used pin slots with the peripheral instances their
// signals belong to, the core that owns them and whether they changed from
// the table's base and from the table before it; a colour per instance;
// the rows of the comparison. Pure: it reads the chain and fills the map.
#ifndef OEM_PINMAP_MODEL_H
#define OEM_PINMAP_MODEL_H

#include <stdint.h>

#include "oem_image.h"
#include "oem_resource_map.h"

#define PINMAP_NONE 0xFF       // no core, no colour, no signal
#define PINMAP_SLOTS 62
#define PINMAP_ROWS_MAX (PINMAP_SLOTS * IMAGE_TABLES_MAX)

typedef struct _pinmap_pin_t {
    iot_pin_cfg_v1_t bytes; // the slot as stored
    uint8_t slot;
    uint8_t occurrence; // earlier slots of the table that hold the same GPIO
    // The peripheral instances its matrix signals belong to, the input's
    // first; a signal with both directions counts once.
    uint8_t instances;
    uint8_t category[2];
    uint8_t number[2];
    // The owning core: from the first instance that has an entry in the
    // table, else the slot's own core byte.
    uint8_t owner;
    uint8_t owner_from_entry;
    uint8_t changed_base; // routing or owner differ from the base table
    uint8_t changed_prev; // ... from the table before it in the chain
} pinmap_pin_t;

typedef struct _pinmap_table_t {
    uint8_t count;
    pinmap_pin_t pin[PINMAP_SLOTS]; // the used slots, by GPIO, then by slot
    // Where the pins of each GPIO start in `pin`, and how many there are.
    uint8_t first[256];
    uint8_t slots_of[256];
} pinmap_table_t;

typedef struct _pinmap_t {
    const image_chain_t *chain;
    pinmap_table_t table[IMAGE_TABLES_MAX];
    // The table whose pins each table shows: itself, or for a table whose
    // body (pins and entries) equals that of the table before it, the
    // first table of that run of equal bodies.
    uint8_t pins_of[IMAGE_TABLES_MAX];
    // Palette index of each instance, in the order of first use in the chain.
    uint8_t colour[CATEGORY_COUNT][SIGNAL_DEVICES];
    // The comparison's rows: every pin key some table uses, in order.
    uint32_t rows;
    uint16_t row_key[PINMAP_ROWS_MAX];
} pinmap_t;

// A pin's place across tables: its GPIO, and which of the table's slots for
// that GPIO it is (a table normally holds a GPIO in one slot only).
static inline uint16_t pinmap_key(const pinmap_pin_t *pin)
{
    return (uint16_t)(pin->bytes.gpio * 64 + pin->occurrence);
}

void pinmap_build(const image_chain_t *chain, pinmap_t *map);

// The table shows its own pins: it is not a repeat of the table before it.
static inline bool pinmap_shows_pins(const pinmap_t *map, uint32_t k)
{
    return map->pins_of[k] == k;
}

// The index in table `k` of its pin with `key`, or -1; no table (k < 0)
// has none.
int pinmap_find(const pinmap_t *map, int32_t k, uint16_t key);

// The chain index of the base of table k, -1 for a table stored whole.
int32_t pinmap_base(const pinmap_t *map, uint32_t k);

#endif
