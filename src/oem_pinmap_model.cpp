// The pin map's model of a walked chain: pins, owners, changes, colours and
// the comparison's rows.
#include "oem_pinmap_model.h"

#include <string.h>

#include "oem_pinmap_assets.h"

// The instance a matrix signal belongs to: the category of its signal word
// and its device number.
static bool instance_of_input(uint8_t inid, uint8_t *category, uint8_t *number)
{
    return resource_instance_of_matrix(true, inid, category, number);
}

static bool instance_of_output(uint8_t outid, uint8_t *category, uint8_t *number)
{
    return resource_instance_of_matrix(false, outid, category, number);
}

static void find_owner(pinmap_pin_t *pin, const iot_board_info_v1_t *rc)
{
    for (uint8_t i = 0; i < pin->instances; i++) {
        const iot_peripheral_cfg_v1_t *e =
            resource_instance_entry(rc, pin->category[i], pin->number[i]);
        if (e) {
            pin->owner = e->core;
            pin->owner_from_entry = 1;
            return;
        }
    }
    pin->owner = pin->bytes.core;
    pin->owner_from_entry = 0;
}

static void describe_pin(pinmap_pin_t *pin, const iot_board_info_v1_t *rc, uint8_t slot,
                         uint8_t occurrence)
{
    uint8_t in_category, in_number, out_category, out_number;
    pin->bytes = rc->pin[slot];
    pin->slot = slot;
    pin->occurrence = occurrence;
    pin->instances = 0;
    bool in = instance_of_input(pin->bytes.inid, &in_category, &in_number);
    bool out = instance_of_output(pin->bytes.outid, &out_category, &out_number);
    if (in) {
        pin->category[0] = in_category;
        pin->number[0] = in_number;
        pin->instances = 1;
    }
    // Both directions of one instance make one instance.
    if (out && !(in && in_category == out_category && in_number == out_number)) {
        pin->category[pin->instances] = out_category;
        pin->number[pin->instances] = out_number;
        pin->instances++;
    }
    find_owner(pin, rc);
}

// The pins in key order without sorting: count the slots of each GPIO,
// give the GPIOs in use their places in GPIO order, then put every slot at
// its GPIO's place plus the number of earlier slots of that GPIO.
static void collect_pins(pinmap_table_t *t, const iot_board_info_v1_t *rc)
{
    uint64_t used[4] = {}; // a bit per GPIO
    uint8_t placed[256];
    memset(t->slots_of, 0, sizeof t->slots_of);
    for (uint8_t slot = 0; slot < PINMAP_SLOTS; slot++) {
        uint8_t gpio = rc->pin[slot].gpio;
        t->slots_of[gpio]++;
        used[gpio / 64] |= (uint64_t)1 << (gpio % 64);
    }
    t->slots_of[PINMAP_NONE] = 0;
    used[3] &= ~((uint64_t)1 << 63);
    uint8_t at = 0;
    for (uint32_t word = 0; word < 4; word++) {
        for (uint64_t bits = used[word]; bits; bits &= bits - 1) {
            uint32_t gpio = word * 64 + (uint32_t)__builtin_ctzll(bits);
            t->first[gpio] = at;
            placed[gpio] = 0;
            at = (uint8_t)(at + t->slots_of[gpio]);
        }
    }
    t->count = at;
    for (uint8_t slot = 0; slot < PINMAP_SLOTS; slot++) {
        uint8_t gpio = rc->pin[slot].gpio;
        if (gpio == PINMAP_NONE)
            continue;
        describe_pin(&t->pin[t->first[gpio] + placed[gpio]], rc, slot, placed[gpio]);
        placed[gpio]++;
    }
}

int pinmap_find(const pinmap_t *map, int32_t k, uint16_t key)
{
    if (k < 0)
        return -1;
    const pinmap_table_t *t = &map->table[k];
    uint8_t gpio = (uint8_t)(key / 64), occurrence = (uint8_t)(key % 64);
    return occurrence < t->slots_of[gpio] ? t->first[gpio] + occurrence : -1;
}

static const pinmap_pin_t *pin_with_key(const pinmap_t *map, int32_t k, uint16_t key)
{
    int i = pinmap_find(map, k, key);
    return i < 0 ? NULL : &map->table[k].pin[i];
}

int32_t pinmap_base(const pinmap_t *map, uint32_t k)
{
    return map->chain->table[k].base;
}

// Routing is the function and the two matrix numbers; the owner is the
// owning core and the slot's own core byte. The purpose is neither.
static bool pin_differs(const pinmap_pin_t *pin, const pinmap_pin_t *other)
{
    return !other || pin->bytes.func != other->bytes.func ||
           pin->bytes.inid != other->bytes.inid || pin->bytes.outid != other->bytes.outid ||
           pin->bytes.core != other->bytes.core || pin->owner != other->owner;
}

static void mark_changes(pinmap_t *map, uint32_t k)
{
    pinmap_table_t *t = &map->table[k];
    int32_t base = pinmap_base(map, k), prev = (int32_t)k - 1;
    for (uint8_t i = 0; i < t->count; i++) {
        pinmap_pin_t *pin = &t->pin[i];
        uint16_t key = pinmap_key(pin);
        pin->changed_base = base >= 0 && pin_differs(pin, pin_with_key(map, base, key));
        pin->changed_prev = prev >= 0 && pin_differs(pin, pin_with_key(map, prev, key));
    }
}

static void give_colours(pinmap_t *map)
{
    uint8_t next = 0;
    memset(map->colour, PINMAP_NONE, sizeof map->colour);
    for (uint32_t k = 0; k < map->chain->count; k++) {
        const pinmap_table_t *t = &map->table[k];
        for (uint8_t i = 0; i < t->count; i++) {
            for (uint8_t n = 0; n < t->pin[i].instances; n++) {
                uint8_t *colour = &map->colour[t->pin[i].category[n]][t->pin[i].number[n]];
                if (*colour == PINMAP_NONE)
                    *colour = (uint8_t)(next++ % PINMAP_PALETTE);
            }
        }
    }
}

// Every key of every table once, in order: a set of all possible keys
// (255 GPIOs times 64 occurrences), read back in order.
static void find_rows(pinmap_t *map)
{
    static uint64_t used[256];
    memset(used, 0, sizeof used);
    for (uint32_t k = 0; k < map->chain->count; k++) {
        const pinmap_table_t *t = &map->table[k];
        for (uint8_t i = 0; i < t->count; i++) {
            uint16_t key = pinmap_key(&t->pin[i]);
            used[key / 64] |= (uint64_t)1 << (key % 64);
        }
    }
    map->rows = 0;
    for (uint32_t word = 0; word < 256; word++)
        for (uint64_t bits = used[word]; bits; bits &= bits - 1)
            map->row_key[map->rows++] = (uint16_t)(word * 64 + (uint32_t)__builtin_ctzll(bits));
}

// A body is everything after the 16-byte header: the pin slots and the
// entries, all that a board of the table's version gets.
static bool same_body(const iot_board_info_v1_t *a, const iot_board_info_v1_t *b)
{
    size_t header = sizeof a->hdr;
    return memcmp((const uint8_t *)a + header, (const uint8_t *)b + header,
                  sizeof *a - header) == 0;
}

static void find_repeats(pinmap_t *map)
{
    const image_chain_t *chain = map->chain;
    for (uint32_t k = 0; k < chain->count; k++)
        map->pins_of[k] = k > 0 && same_body(&chain->table[k].rc, &chain->table[k - 1].rc)
                              ? map->pins_of[k - 1]
                              : (uint8_t)k;
}

void pinmap_build(const image_chain_t *chain, pinmap_t *map)
{
    map->chain = chain;
    for (uint32_t k = 0; k < chain->count; k++)
        collect_pins(&map->table[k], &chain->table[k].rc);
    for (uint32_t k = 0; k < chain->count; k++)
        mark_changes(map, k);
    find_repeats(map);
    give_colours(map);
    find_rows(map);
}
