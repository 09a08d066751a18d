// The text and JSON printers of the changes between two images.
#include "oem_diff_print.h"

#include "oem_pinmap_labels.h"

// The words of each field, as the text and as JSON name it.
typedef struct _diff_field_name_t {
    const char *text;
    // Used as a value inside a JSON string without escaping, so it has to stay free of quotes and
    // backslashes.
    const char *json;
} diff_field_name_t;

// Looked up by a change's field number, so the order has to follow the identity constants that
// identity_of uses.
static const diff_field_name_t identity_names[DIFF_IDENTITY_COUNT] = {
    {"board id", "board_id"},
    {"module type", "module_type"},
    {"vendor id", "vendor"},
    {"resource version", "resource_version"},
};

// In the order of the diff_pin_field_t bits.
static const char *const pin_field_names[] = {"gpio", "input", "output", "core", "func", "purpose"};
// Bit f of an instance change's mask selects name f, and entry_field_value numbers the members the
// same way: 0 is core, 1 is purpose.
static const char *const entry_field_names[] = {"core", "purpose"};
#define PIN_FIELDS (sizeof pin_field_names / sizeof pin_field_names[0])
#define ENTRY_FIELDS (sizeof entry_field_names / sizeof entry_field_names[0])

#define LABEL_MAX 128 // two signal labels and the room their copies take

// Maps a field number to its member in the order of pin_field_names; a new field has to go to the
// same index in both. The number is not checked, so it must be below PIN_FIELDS.
static uint8_t pin_field_value(const iot_pin_cfg_v1_t *pin, uint32_t field)
{
    const uint8_t values[PIN_FIELDS] = {pin->gpio, pin->inid,  pin->outid,
                                        pin->core, pin->func, pin->purpose};
    return values[field];
}

static uint8_t entry_field_value(const iot_peripheral_cfg_v1_t *entry, uint32_t field)
{
    return field == 0 ? entry->core : entry->purpose;
}

// What a slot carries, as the pin map words it: "uart0 tx", "i2c0 sda" for
// both directions of one signal, "uart1 rx + uart0 tx" for two; empty for
// a slot without a signal.
static char *put_pin_signals(char *p, const iot_pin_cfg_v1_t *pin)
{
    bool in = pin->inid != PINMAP_NONE, out = pin->outid != PINMAP_NONE;
    if (in)
        p = put_signal_label(p, pin->inid, true);
    // The input label already written names the signal for both directions.
    if (in && out && pin_has_one_signal(pin))
        return p;
    if (in && out)
        p = PUT_LITERAL(p, " + ");
    if (out)
        p = put_signal_label(p, pin->outid, false);
    return p;
}

// The slot's name: what it carries on the old side, else its GPIO there;
// the new side's for a slot the old side leaves free.
static char *put_pin_name(char *p, const diff_change_t *c)
{
    const iot_pin_cfg_v1_t *pin = c->pins[0].gpio != PINMAP_NONE ? &c->pins[0] : &c->pins[1];
    if (pin->inid != PINMAP_NONE || pin->outid != PINMAP_NONE)
        return put_pin_signals(p, pin);
    // Without a signal the name falls back to the number, as in "gpio 12".
    return put_byte(PUT_LITERAL(p, "gpio "), pin->gpio);
}

/* ------------------------------------------------------------------ text */

// A field's value as text: a free slot's GPIO is "free", no matrix signal
// is "none", anything else a number or a signal label.
static char *put_pin_field_text(char *p, const iot_pin_cfg_v1_t *pin, uint32_t field)
{
    uint8_t value = pin_field_value(pin, field);
    // Fields 1 and 2 are the input and output signals, by the order of pin_field_names.
    bool signal = field == 1 || field == 2;
    // PINMAP_NONE has a special meaning only for the GPIO and the two signals; in core, func or
    // purpose the same value is printed as a number.
    if (value == PINMAP_NONE && (field == 0 || signal))
        return field == 0 ? PUT_LITERAL(p, "free") : PUT_LITERAL(p, "none");
    return signal ? put_signal_label(p, value, field == 1) : put_byte(p, value);
}

// The vendor code as a configuration writes it (the number's high byte
// first), or the number where the code is not printable.
static char *put_vendor_text(char *p, uint32_t vendor)
{
    char code[2] = {(char)(vendor >> 8), (char)(vendor & 0xFF)};
    // 0x4142 gives "AB" and 0x4100 gives "A". With a zero high byte, as in 0x0041, the length is 0
    // and the value is printed in hex.
    size_t length = code[0] == 0 ? 0 : code[1] == 0 ? 1 : 2;
    bool printable = length > 0;
    // Bytes from 0x80 up fail in either case: as a signed char they are below the space, as an
    // unsigned one they are not below 0x7F. A space is refused too.
    for (size_t i = 0; i < length; i++)
        printable = printable && code[i] > ' ' && code[i] < 0x7F;
    if (!printable)
        return put_hex(PUT_LITERAL(p, "0x"), vendor, 4);
    return put_bytes(p, code, length);
}

static char *put_identity_value(char *p, uint8_t field, uint32_t value)
{
    return field == DIFF_VENDOR ? put_vendor_text(p, value) : put_dec(p, value);
}

static char *put_version(char *p, uint32_t version)
{
    return put_hex(PUT_LITERAL(p, "hw 0x"), version, 8);
}

static char *put_old_new(char *p, uint32_t old_value, uint32_t new_value)
{
    // Reads from the inside out: the old value, the arrow, then the new value. Each put_ call
    // returns the end of what it wrote, where the next one goes on.
    return put_dec(PUT_LITERAL(put_dec(p, old_value), " -> "), new_value);
}

static char *put_stored_text(char *p, const diff_stored_t *s)
{
    if (s->whole)
        return PUT_LITERAL(p, "whole");
    return put_hex(PUT_LITERAL(p, "differences from 0x"), s->base, 8);
}

// Prints one line per slot, such as "hw 0x00000002: slot 5 uart0 tx: gpio 4 -> 6, core 0 -> 1",
// listing just the fields whose bit is set.
static void print_pin_text(out_buf_t *o, const diff_change_t *c)
{
    // The reservation has to cover everything written before the commit. Around the name that is 5
    // + 8 for the version, 7 for ": slot ", up to 3 digits, a space and a colon: 25 of the 32
    // bytes.
    char *p = out_reserve(o, 32 + LABEL_MAX);
    p = put_dec(PUT_LITERAL(put_version(p, c->version), ": slot "), c->index);
    *p++ = ' ';
    p = PUT_LITERAL(put_pin_name(p, c), ":");
    out_commit(o, p);
    const char *separator = " ";
    for (uint32_t f = 0; f < PIN_FIELDS; f++) {
        if (!(c->fields & (1u << f)))
            continue;
        // Reserved anew for each field. Besides the two values it needs 2 bytes for the separator,
        // 7 for the longest name, 1 for the space and 4 for the arrow: 14 of the 16.
        p = out_reserve(o, 16 + 2 * LABEL_MAX);
        p = put_bytes(p, separator, strlen(separator));
        p = put_bytes(p, pin_field_names[f], strlen(pin_field_names[f]));
        *p++ = ' ';
        p = PUT_LITERAL(put_pin_field_text(p, &c->pins[0], f), " -> ");
        out_commit(o, put_pin_field_text(p, &c->pins[1], f));
        separator = ", ";
    }
    out_char(o, '\n');
}

// Same layout as a pin's line, with the instance's name in place of the slot.
static void print_instance_text(out_buf_t *o, const diff_change_t *c)
{
    char *p = out_reserve(o, 32 + INSTANCE_NAME_MAX);
    p = PUT_LITERAL(put_version(p, c->version), ": ");
    p = PUT_LITERAL(put_instance(p, c->category, c->index), ":");
    out_commit(o, p);
    const char *separator = " ";
    for (uint32_t f = 0; f < ENTRY_FIELDS; f++) {
        if (!(c->fields & (1u << f)))
            continue;
        // Both values are single bytes, so a field takes at most 2 + 7 + 1 + 3 + 4 + 3 = 20 bytes.
        p = out_reserve(o, 40);
        p = put_bytes(p, separator, strlen(separator));
        p = put_bytes(p, entry_field_names[f], strlen(entry_field_names[f]));
        *p++ = ' ';
        p = put_old_new(p, entry_field_value(&c->entries[0], f),
                        entry_field_value(&c->entries[1], f));
        out_commit(o, p);
        separator = ", ";
    }
    out_char(o, '\n');
}

// Every line but the pins' and instances', which list their fields.
static char *put_line_text(char *p, const diff_change_t *c)
{
    switch (c->kind) {
    case DIFF_IDENTITY:
        p = put_bytes(p, identity_names[c->field].text, strlen(identity_names[c->field].text));
        p = PUT_LITERAL(put_identity_value(PUT_LITERAL(p, ": "), c->field, c->values[0]), " -> ");
        return put_identity_value(p, c->field, c->values[1]);
    case DIFF_BLOCK_BYTES:
        p = put_dec(PUT_LITERAL(p, "block: bytes "), c->values[0]);
        // Both offsets are inclusive, so a run of one byte prints as "40..40".
        return PUT_LITERAL(put_dec(PUT_LITERAL(p, ".."), c->values[1]), " differ");
    case DIFF_VERSION_ADDED: return PUT_LITERAL(put_version(p, c->version), ": added");
    case DIFF_VERSION_REMOVED: return PUT_LITERAL(put_version(p, c->version), ": removed");
    case DIFF_PADDING: return PUT_LITERAL(put_version(p, c->version), ": padding differs");
    case DIFF_SIZE: return put_old_new(PUT_LITERAL(p, "storage: size "), c->values[0], c->values[1]);
    case DIFF_TABLES:
        return put_old_new(PUT_LITERAL(p, "storage: tables "), c->values[0], c->values[1]);
    case DIFF_TABLE_INDEX:
        p = PUT_LITERAL(put_version(PUT_LITERAL(p, "storage: "), c->version), ": table ");
        return put_old_new(p, c->values[0], c->values[1]);
    // Reached by DIFF_STORED alone: the other kinds have a case above or a printer of their own. A
    // newly added kind would be printed as a storage change unless it gets its own case. A line
    // looks like "storage: hw 0x00000002: whole -> differences from 0x00000001".
    default:
        p = PUT_LITERAL(put_version(PUT_LITERAL(p, "storage: "), c->version), ": ");
        return put_stored_text(PUT_LITERAL(put_stored_text(p, &c->stored[0]), " -> "),
                               &c->stored[1]);
    }
}

// Keeps the order of the list, so board changes come before storage. An empty list prints nothing
// at all.
void diff_print_text(out_buf_t *o, const diff_t *d)
{
    for (uint32_t i = 0; i < d->count; i++) {
        const diff_change_t *c = &d->items[i];
        if (c->kind == DIFF_PIN) {
            print_pin_text(o, c);
        } else if (c->kind == DIFF_INSTANCE) {
            print_instance_text(o, c);
        } else {
            // The longest line is a storage change between two difference tables: 24 bytes up to
            // the first value, 27 for each value, 4 for the arrow and the line feed make 83 of the
            // 96.
            char *p = put_line_text(out_reserve(o, 96), c);
            *p++ = '\n';
            out_commit(o, p);
        }
    }
}

/* ------------------------------------------------------------------ JSON */

static void put_key(out_buf_t *o, const char *key)
{
    // Begins with a comma, so it can only follow a member already written to the same object. The
    // key is not escaped.
    out_text(o, ", \"");
    out_text(o, key);
    out_text(o, "\": ");
}

// The text goes out unescaped, so it is only fit for plain words such as those of the name tables.
static void put_key_text(out_buf_t *o, const char *key, const char *text)
{
    put_key(o, key);
    out_char(o, '"');
    out_text(o, text);
    out_char(o, '"');
}

static void put_key_dec(out_buf_t *o, const char *key, uint32_t value)
{
    put_key(o, key);
    out_dec(o, value);
}

// Signal labels are ASCII words, digits, '_', '+' and spaces: no byte of
// them needs escaping in a JSON string.
static void put_key_signals(out_buf_t *o, const char *key, const iot_pin_cfg_v1_t *pin)
{
    put_key(o, key);
    // A slot without a signal gives null and not an empty string.
    if (pin->inid == PINMAP_NONE && pin->outid == PINMAP_NONE) {
        out_text(o, "null");
        return;
    }
    char *p = out_reserve(o, 2 + LABEL_MAX);
    *p++ = '"';
    p = put_pin_signals(p, pin);
    *p++ = '"';
    out_commit(o, p);
}

// Writes the raw numbers: a free slot's GPIO shows as the value of PINMAP_NONE, where the text
// printer says "free". The "signal" member adds the readable label.
static void put_pin_json(out_buf_t *o, const char *key, const iot_pin_cfg_v1_t *pin)
{
    put_key(o, key);
    for (uint32_t f = 0; f < PIN_FIELDS; f++) {
        out_text(o, f == 0 ? "{\"" : ", \"");
        out_text(o, pin_field_names[f]);
        out_text(o, "\": ");
        out_dec(o, pin_field_value(pin, f));
    }
    put_key_signals(o, "signal", pin);
    out_char(o, '}');
}

static void put_changed_json(out_buf_t *o, uint8_t fields, const char *const *names,
                             uint32_t count)
{
    put_key(o, "changed");
    // The opening bracket doubles as the first separator, so at least one bit must be set or the
    // array would never be opened. diff_pins and diff_instances record a change only when its mask
    // is not 0.
    const char *separator = "[";
    for (uint32_t f = 0; f < count; f++) {
        if (!(fields & (1u << f)))
            continue;
        out_text(o, separator);
        out_char(o, '"');
        out_text(o, names[f]);
        out_char(o, '"');
        separator = ", ";
    }
    out_char(o, ']');
}

static void put_pin_change_json(out_buf_t *o, const diff_change_t *c)
{
    put_key_dec(o, "slot", c->index);
    put_key(o, "name");
    char *p = out_reserve(o, 2 + LABEL_MAX);
    *p++ = '"';
    // The same name as in the text output. It is a signal label or "gpio" with a number, so it
    // needs no escaping.
    p = put_pin_name(p, c);
    *p++ = '"';
    out_commit(o, p);
    // Both sides are written with all their fields, changed or not; "changed" then lists the ones
    // that differ.
    put_pin_json(o, "old", &c->pins[0]);
    put_pin_json(o, "new", &c->pins[1]);
    put_changed_json(o, c->fields, pin_field_names, PIN_FIELDS);
}

static void put_entry_json(out_buf_t *o, const char *key, const iot_peripheral_cfg_v1_t *e)
{
    put_key(o, key);
    out_text(o, "{\"core\": ");
    out_dec(o, e->core);
    out_text(o, ", \"purpose\": ");
    out_dec(o, e->purpose);
    out_char(o, '}');
}

static void put_instance_change_json(out_buf_t *o, const diff_change_t *c)
{
    put_key_text(o, "category", oem_category_map[c->category].keyword);
    put_key_dec(o, "instance", c->index);
    put_entry_json(o, "old", &c->entries[0]);
    put_entry_json(o, "new", &c->entries[1]);
    put_changed_json(o, c->fields, entry_field_names, ENTRY_FIELDS);
}

static void put_stored_json(out_buf_t *o, const char *key, const diff_stored_t *s)
{
    put_key(o, key);
    // The text for a whole table closes its own object, hence the early return. The other one
    // stops where the base follows, in decimal here but in hex in the text output.
    out_text(o, s->whole ? "{\"stored\": \"whole\", \"base\": null}"
                         : "{\"stored\": \"differences\", \"base\": ");
    if (s->whole)
        return;
    out_dec(o, s->base);
    out_char(o, '}');
}

// Indexed by the change's kind, so the order has to follow the kind constants.
static const char *const kind_names[] = {
    "identity", "block_bytes", "hw_version_added", "hw_version_removed", "pin",   "instance",
    "padding",  "size",        "tables",           "table_index",        "stored"};
// Catches a missing or surplus name, but not two names in the wrong order.
static_assert(sizeof kind_names / sizeof kind_names[0] == DIFF_STORED + 1, "a name per kind");

// The kinds excluded here concern the block or the file as a whole; their records carry version 0,
// which would mislead a reader of the output.
static bool has_version(uint8_t kind)
{
    return kind != DIFF_IDENTITY && kind != DIFF_BLOCK_BYTES && kind != DIFF_SIZE &&
           kind != DIFF_TABLES;
}

static void put_values_json(out_buf_t *o, const diff_change_t *c, const char *old_key,
                            const char *new_key)
{
    put_key_dec(o, old_key, c->values[0]);
    put_key_dec(o, new_key, c->values[1]);
}

// Writes "kind" first, without a comma, as every later member brings its own through put_key.
static void put_change_json(out_buf_t *o, const diff_change_t *c)
{
    out_text(o, "{\"kind\": \"");
    out_text(o, kind_names[c->kind]);
    out_char(o, '"');
    if (has_version(c->kind))
        put_key_dec(o, "hw_version", c->version);
    switch (c->kind) {
    case DIFF_IDENTITY:
        put_key_text(o, "field", identity_names[c->field].json);
        put_values_json(o, c, "old", "new");
        break;
    case DIFF_BLOCK_BYTES: put_values_json(o, c, "first", "last"); break;
    case DIFF_PIN: put_pin_change_json(o, c); break;
    case DIFF_INSTANCE: put_instance_change_json(o, c); break;
    case DIFF_SIZE:
    case DIFF_TABLES:
    case DIFF_TABLE_INDEX: put_values_json(o, c, "old", "new"); break;
    case DIFF_STORED:
        put_stored_json(o, "old", &c->stored[0]);
        put_stored_json(o, "new", &c->stored[1]);
        break;
    // Added and removed versions and padding have nothing to add to the kind and the version.
    default: break;
    }
    out_char(o, '}');
}

// Prints the items from first up to, but not including, end. It begins with a comma, so it has to
// follow another member of the top object.
static void put_changes_json(out_buf_t *o, const char *key, const diff_t *d, uint32_t first,
                             uint32_t end)
{
    out_text(o, ",\n  \"");
    out_text(o, key);
    out_text(o, "\": [");
    for (uint32_t i = first; i < end; i++) {
        out_text(o, i == first ? "\n    " : ",\n    ");
        put_change_json(o, &d->items[i]);
    }
    // An empty range closes on the same line as "[]"; otherwise the bracket gets a line of its
    // own.
    out_text(o, first == end ? "]" : "\n  ]");
}

static const char *side_name(uint8_t side)
{
    return side == DIFF_SIDE_CONFIGURATION ? "configuration" : "image";
}

void diff_print_json(out_buf_t *o, const diff_t *d, const uint8_t sides[2])
{
    out_text(o, "{\n  \"format\": \"oem_tool-diff\",\n  \"version\": 1,\n  \"old\": \"");
    out_text(o, side_name(sides[0]));
    out_text(o, "\",\n  \"new\": \"");
    out_text(o, side_name(sides[1]));
    out_text(o, "\",\n  \"boards_differ\": ");
    // Storage changes do not count: two files that differ only in how the tables are stored give
    // false here and still list entries under "storage".
    out_text(o, d->board_changes > 0 ? "true" : "false");
    // The two calls split the list at board_changes, so each change appears in exactly one array.
    // Both arrays are written even when empty.
    put_changes_json(o, "changes", d, 0, d->board_changes);
    put_changes_json(o, "storage", d, d->board_changes, d->count);
    out_text(o, "\n}\n");
}
