// The pin map's signal labels and matrix numbers.
#include "oem_pinmap_labels.h"


#define MATRIX_PREFIX "GPIO_MTX_"

// Callers read type and number only after a true result.
static bool signal_of(uint8_t id, bool input, uint8_t *type, uint8_t *number)
{
    return resource_signal_of_matrix(input, id, type, number);
}

// An enumerator name without its common prefix, copied as a block.
static char *put_short_matrix_name(char *p, uint8_t id, bool input)
{
    const size_t skip = sizeof MATRIX_PREFIX - 1;
    const char *name = input ? pinmap_matrix_names.in[id] : pinmap_matrix_names.out[id];
    size_t len = input ? pinmap_matrix_names.in_len[id] : pinmap_matrix_names.out_len[id];
    // Copies a fixed size whatever the name's length, so p needs room for MATRIX_NAME_MAX - skip
    // bytes. What lies past the returned pointer is left over and gets overwritten by the next
    // piece. A name of 20 characters moves p by 11, the prefix being 9.
    memcpy(p, name + skip, MATRIX_NAME_MAX - skip);
    return p + len - skip;
}

static char *put_matrix_name(char *p, uint8_t id, bool input)
{
    memcpy(p, input ? pinmap_matrix_names.in[id] : pinmap_matrix_names.out[id], MATRIX_NAME_MAX);
    return p + (input ? pinmap_matrix_names.in_len[id] : pinmap_matrix_names.out_len[id]);
}

// Inputs and outputs have separate limits. This must hold before either name writer runs, since
// both index their table with id directly.
static bool has_matrix_name(uint8_t id, bool input)
{
    return id < (input ? (int)GPIO_MTX_SIGNAL_IN_MAX : (int)GPIO_MTX_SIGNAL_OUT_MAX);
}

// The strict comparison leaves room for the NUL. A name shorter than the prefix fails at its own
// NUL, so the loop doesn't read beyond it.
constexpr bool fits_with_prefix(const char *name)
{
    size_t n = 0;
    while (name[n])
        n++;
    for (size_t i = 0; MATRIX_PREFIX[i]; i++)
        if (name[i] != MATRIX_PREFIX[i])
            return false;
    return n < MATRIX_NAME_MAX;
}

constexpr bool every_name_fits()
{
    for (const char *name : pinmap_matrix_in_names)
        if (!fits_with_prefix(name))
            return false;
    for (const char *name : pinmap_matrix_out_names)
        if (!fits_with_prefix(name))
            return false;
    return true;
}
// put_short_matrix_name relies on this when it skips the prefix unchecked.
static_assert(every_name_fits(), "matrix names fit their blocks and share the prefix");

// A signal word without the '_' a device number follows: "tx", "tx_en".
static char *put_signal_word(char *p, uint8_t type)
{
    const char *word = oem_signal_map[type].word;
    size_t n = strlen(word);
    // A prefixed word loses its last character: "tx_" has n = 3 and two bytes are copied.
    return put_bytes(p, word, oem_signal_map[type].prefixed ? n - 1 : n);
}

// Tries the device signal first, then the matrix name, and last the bare number, so each id gets
// some label.
char *put_signal_label(char *p, uint8_t id, bool input)
{
    uint8_t type, number;
    if (signal_of(id, input, &type, &number)) {
        p = put_instance(p, oem_signal_map[type].category, number);
        *p++ = ' ';
        return put_signal_word(p, type);
    }
    if (has_matrix_name(id, input))
        return put_short_matrix_name(p, id, input);
    p = input ? PUT_LITERAL(p, "input ") : PUT_LITERAL(p, "output ");
    return put_byte(p, id);
}

char *put_matrix_number(char *p, uint8_t id, bool input)
{
    // Tested first, so an unconnected side shows the dash and not a number.
    if (id == PINMAP_NONE)
        return PUT_LITERAL(p, DASH);
    p = put_byte(p, id);
    if (!has_matrix_name(id, input))
        return p;
    *p++ = ' ';
    return put_matrix_name(p, id, input);
}

// Both sides must resolve to a signal, and to the same type and device number; a pin with only one
// side resolved gives false.
bool pin_has_one_signal(const iot_pin_cfg_v1_t *b)
{
    uint8_t in_type, in_number, out_type, out_number;
    return signal_of(b->inid, true, &in_type, &in_number) &&
           signal_of(b->outid, false, &out_type, &out_number) && in_type == out_type &&
           in_number == out_number;
}

char *put_direction(char *p, const iot_pin_cfg_v1_t *b)
{
    static const char direction[4][8] = {DASH, "out", "in", "in+out"};
    static const uint8_t len[4] = {sizeof DASH - 1, 3, 2, 6};
    // The input counts 2 and the output 1, so an input alone picks entry 2, "in", and both pick
    // entry 3.
    int which = (b->inid != PINMAP_NONE) * 2 + (b->outid != PINMAP_NONE);
    // All 8 bytes are copied each time, so p needs that much room even for "in"; len then sets how
    // far p moves.
    memcpy(p, direction[which], 8);
    return p + len[which];
}
