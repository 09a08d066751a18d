// The pin map's page, written in one pass over its model into a writer in
// memory: an element goes out as one piece, built in place with put_*
// helpers, since the page is large and printf would cost several times as
// much. What a pin shows in more than one view is written once, first.
#include "oem_pinmap.h"

#include <string.h>

#include "oem_common.h"
#include "oem_escape.h"
#include "oem_pinmap_assets.h"
#include "oem_pinmap_labels.h"
#include "oem_pinmap_model.h"

#define LITERAL(p, text) PUT_LITERAL(p, text)

#define ELEMENT_MAX 2048   // room for the largest element of the page
// The first capacity of `texts`: out_make_room() doubles 4096 four times to reach 65536 in one
// allocation, instead of moving the texts at each doubling.
#define TEXTS_START 65536  // and so do the texts of its pins
#define PIN_DATA_MAX 320   // a pin's data attributes
#define LINE_MAX 64        // a line of a pin's cell, and its core
// No terminating zero is counted or stored, so an entry of hw_text has to be copied with this
// length and cannot be read as a C string.
#define HW_TEXT_LEN 10     // "0x00000002"

// Filled by pinmap_build() at the start of pinmap_page(). The writers below take just a table
// number k and look up the rest here, so one page must be finished before the next is begun.
static pinmap_t map;

// What each used pin slot shows in every view, written once into `texts`
// and copied from there: its data attributes, the one or two lines that
// say what it carries, and its core. The numbers are offsets in `texts`.
typedef struct _pin_text_t {
    // Offsets and not pointers, because `texts` may be moved by realloc() while later pins are
    // still being added.
    uint32_t attrs;
    uint32_t line[2];
    uint32_t core;
    // Attributes may take up to PIN_DATA_MAX bytes, more than the 255 that the 8-bit lengths of
    // the lines and the core can hold.
    uint16_t attrs_len;
    uint8_t line_len[2];
    uint8_t line_chars[2]; // characters as shown: an arrow is one
    // How many places of line[] are filled: 1 or 2 once put_route_lines() is done.
    uint8_t lines;
    uint8_t core_len;
} pin_text_t;

// Starts zeroed and so has no sink: out_make_room() enlarges it in memory. With a sink it would be
// flushed when full, and the offsets kept in pin_texts would lose their meaning.
static out_buf_t texts;
// The second index is the pin's place in map.table[k].pin, not its slot number. Tables whose pins
// are not shown get no entries here, so pinmap_shows_pins() has to be asked before reading.
static pin_text_t pin_texts[IMAGE_TABLES_MAX][PINMAP_SLOTS];

// Each table's hardware version as the report prints it.
static char hw_text[IMAGE_TABLES_MAX][HW_TEXT_LEN];

static uint32_t hw_version_of(uint32_t k)
{
    return map.chain->table[k].rc.hdr.hw_version;
}

// Eight digits whatever the value, which the fixed HW_TEXT_LEN depends on. The CRC-32 columns use
// the same form.
static char *put_hw_version(char *p, uint32_t version)
{
    return put_hex(LITERAL(p, "0x"), version, 8);
}

static char *put_table_number(char *p, uint32_t k)
{
    return put_byte(p, (uint8_t)k); // at most IMAGE_TABLES_MAX
}

// The palette class of instance n of the pin, "kg" for a pin without one.
static char *put_colour_class(char *p, const pinmap_pin_t *pin, uint8_t n)
{
    // A pin may have no instance at all, so this test also keeps category[] and number[] from
    // being read where nothing was stored. An instance with colour 3 gives "k3".
    if (n >= pin->instances)
        return LITERAL(p, "kg");
    *p++ = 'k';
    return put_byte(p, map.colour[pin->category[n]][pin->number[n]]);
}

static char *put_instances(char *p, const pinmap_pin_t *pin)
{
    // One blank between two names and nothing for a pin without an instance, which leaves its
    // data-instance attribute empty.
    for (uint8_t n = 0; n < pin->instances; n++) {
        if (n > 0)
            *p++ = ' ';
        p = put_instance(p, pin->category[n], pin->number[n]);
    }
    return p;
}

// "core 0", and the slot's own core in brackets when the owner came from
// the instance's entry and the slot names a core too.
static char *put_core_text(char *p, const pinmap_pin_t *pin)
{
    // With owner 1 taken from the entry and slot core 0 the text is "core 1 [0]"; an entry that
    // names no core gives "no core [0]". When the owner did not come from an entry the brackets
    // are left out.
    p = pin->owner == PINMAP_NONE ? LITERAL(p, "no core")
                                  : put_byte(LITERAL(p, "core "), pin->owner);
    if (pin->owner_from_entry && pin->bytes.core != PINMAP_NONE)
        p = LITERAL(put_byte(LITERAL(p, " ["), pin->bytes.core), "]");
    return p;
}

/* ---------------------------------------------------------- pin texts */

// The data attributes of an element that stands for a used pin slot.
static char *put_pin_data(char *p, uint32_t k, const pinmap_pin_t *pin)
{
    const iot_pin_cfg_v1_t *b = &pin->bytes;
    // The text begins with a blank and ends with the last closing quote, so it can follow any
    // other attribute; the caller writes the ">" of the tag.
    p = put_table_number(LITERAL(p, " data-table=\""), k);
    p = put_bytes(LITERAL(p, "\" data-hw-ver=\""), hw_text[k], HW_TEXT_LEN);
    p = put_byte(LITERAL(p, "\" data-slot=\""), pin->slot);
    p = put_byte(LITERAL(p, "\" data-gpio=\""), b->gpio);
    p = put_byte(LITERAL(p, "\" data-input=\""), b->inid);
    p = put_byte(LITERAL(p, "\" data-output=\""), b->outid);
    // The owner and the slot's own core are separate attributes because they can differ. An absent
    // value is written as the number PINMAP_NONE here, not as a dash.
    p = put_byte(LITERAL(p, "\" data-core=\""), pin->owner);
    p = put_byte(LITERAL(p, "\" data-slot-core=\""), b->core);
    p = put_instances(LITERAL(p, "\" data-instance=\""), pin);
    p = put_byte(LITERAL(p, "\" data-changed-base=\""), pin->changed_base);
    p = put_byte(LITERAL(p, "\" data-changed-prev=\""), pin->changed_prev);
    *p++ = '"';
    return p;
}

// Notes the bytes from `start` to `end` as the next line of the pin. Both must point into the
// present buffer of `texts`, and there is room for two calls per pin. The bytes beyond one per
// character are taken off for the shown length: 11 bytes with 2 extra count as 9 characters.
static void add_line(pin_text_t *t, const char *start, const char *end, size_t extra_bytes)
{
    t->line[t->lines] = (uint32_t)(start - texts.data);
    t->line_len[t->lines] = (uint8_t)(end - start);
    t->line_chars[t->lines] = (uint8_t)((size_t)(end - start) - extra_bytes);
    t->lines++;
}

// What the pin carries in one or two lines: its signals with their
// direction, or "gpio" (or its function) for a pin without a signal.
static char *put_route_lines(char *p, pin_text_t *t, const iot_pin_cfg_v1_t *b)
{
    // Expects t->lines to be 0 on entry. The lines are stored end to end without a separator, so
    // only their offsets and lengths tell them apart.
    char *start = p;
    // A signal that serves both directions gets a single line with the double arrow, named by its
    // input number; the tests below would list it twice.
    if (pin_has_one_signal(b)) {
        p = put_signal_label(LITERAL(p, ARROW_BOTH), b->inid, true);
        add_line(t, start, p, ARROW_EXTRA_BYTES);
        return p;
    }
    if (b->inid != PINMAP_NONE) {
        p = put_signal_label(LITERAL(p, ARROW_IN), b->inid, true);
        add_line(t, start, p, ARROW_EXTRA_BYTES);
        // The output's line, if there is one, begins where the input's ended.
        start = p;
    }
    if (b->outid != PINMAP_NONE) {
        p = put_signal_label(LITERAL(p, ARROW_OUT), b->outid, false);
        add_line(t, start, p, ARROW_EXTRA_BYTES);
    } else if (t->lines == 0) {
        // Reached only when the pin has neither an input nor an output, so that each pin has at
        // least one line: function 2 gives "func 2". There is no arrow, hence no extra bytes.
        p = b->func == PINMAP_NONE ? LITERAL(p, "gpio") : put_byte(LITERAL(p, "func "), b->func);
        add_line(t, start, p, 0);
    }
    return p;
}

static void add_pin_text(pin_text_t *t, uint32_t k, const pinmap_pin_t *pin)
{
    // The entry may hold the values of an earlier page, and add_line() counts up from t->lines.
    memset(t, 0, sizeof *t);
    // One reservation of 320 + 3 * 64 = 512 bytes covers the attributes, two lines and the core.
    // The buffer cannot move until the commit, so the pointers taken in between stay valid.
    char *start = out_reserve(&texts, PIN_DATA_MAX + 3 * LINE_MAX);
    char *p = put_pin_data(start, k, pin);
    // The start of `texts` is read after the reservation, which may have moved it; an address
    // taken before could give a wrong offset.
    t->attrs = (uint32_t)(start - texts.data);
    t->attrs_len = (uint16_t)(p - start);
    p = put_route_lines(p, t, &pin->bytes);
    char *core = p;
    p = put_core_text(p, pin);
    t->core = (uint32_t)(core - texts.data);
    t->core_len = (uint8_t)(p - core);
    out_commit(&texts, p);
}

static void write_pin_texts(void)
{
    // The buffer of an earlier page is used again from its start. This makes all older offsets
    // void, which is why every shown pin is written anew below.
    texts.len = 0;
    out_make_room(&texts, TEXTS_START);
    for (uint32_t k = 0; k < map.chain->count; k++) {
        // Done before the pins, since put_pin_data() copies the text, and for every table: one
        // that only repeats the pins of another still has its version in its heading, the CRC
        // table and the navigation.
        put_hw_version(hw_text[k], hw_version_of(k));
        if (!pinmap_shows_pins(&map, k))
            continue;
        for (uint8_t i = 0; i < map.table[k].count; i++)
            add_pin_text(&pin_texts[k][i], k, &map.table[k].pin[i]);
    }
}

static char *put_text(char *p, uint32_t at, size_t len)
{
    return put_bytes(p, texts.data + at, len);
}

static char *put_attrs(char *p, const pin_text_t *t)
{
    return put_text(p, t->attrs, t->attrs_len);
}

/* --------------------------------------------------------------- grid */

// A line of text in a grid cell; a long one is squeezed into the cell.
static char *put_cell_line(char *p, const pin_text_t *t, uint8_t line)
{
    p = line ? LITERAL(p, "<text x=\"6\" y=\"51") : LITERAL(p, "<text x=\"6\" y=\"35");
    // The y attribute is still open at this point: either the next text closes it and leaves
    // lengthAdjust open, or it stays open itself, and the "\">" after that closes whichever it is.
    // Characters are counted, not bytes, as an arrow would otherwise make a line seem too long. 14
    // characters or more are fitted into 80 units, from x 6 to 86 of a cell 92 wide.
    if (t->line_chars[line] > 13)
        p = LITERAL(p, "\" textLength=\"80\" lengthAdjust=\"spacingAndGlyphs");
    p = put_text(LITERAL(p, "\">"), t->line[line], t->line_len[line]);
    return LITERAL(p, "</text>");
}

static char *put_cell_marks(char *p, const pinmap_pin_t *pin)
{
    // Each mark has a place of its own, P from x 52 to 70 and B from 71 to 89, so one keeps its
    // position when the other is absent.
    if (pin->changed_prev)
        p = LITERAL(p, "<rect class=\"mk mp\" x=\"52\" y=\"4\" width=\"18\" height=\"18\"/>"
                       "<text class=\"ml\" x=\"61\" y=\"17\">P</text>");
    if (pin->changed_base)
        p = LITERAL(p, "<rect class=\"mk mb\" x=\"71\" y=\"4\" width=\"18\" height=\"18\"/>"
                       "<text class=\"ml\" x=\"80\" y=\"17\">B</text>");
    return p;
}

// The tooltip: the cell's lines in one sentence.
static char *put_cell_title(char *p, const pinmap_pin_t *pin, const pin_text_t *t)
{
    // Reads like "GPIO 5 (slot 3): first line, second line; core 0", followed by the purpose and
    // the differences where there are any. It repeats in full what the cell may squeeze or leave
    // out.
    p = put_byte(LITERAL(p, "<title>GPIO "), pin->bytes.gpio);
    p = LITERAL(put_byte(LITERAL(p, " (slot "), pin->slot), "): ");
    for (uint8_t i = 0; i < t->lines; i++)
        p = put_text(i ? LITERAL(p, ", ") : p, t->line[i], t->line_len[i]);
    p = put_text(LITERAL(p, "; "), t->core, t->core_len);
    if (pin->bytes.purpose != PINMAP_NONE)
        p = put_byte(LITERAL(p, ", purpose "), pin->bytes.purpose);
    if (pin->changed_base)
        p = LITERAL(p, "; differs from its base");
    if (pin->changed_prev)
        p = LITERAL(p, "; differs from the table before");
    return LITERAL(p, "</title>");
}

// A pin's cell at grid place `position`: its colour (split in two for two
// instances), its GPIO and marks, what it carries, its purpose and core.
static void write_grid_pin(out_buf_t *o, uint32_t k, uint8_t i, uint32_t position)
{
    // `i` indexes the pins and their texts alike. `position` is the GPIO in the main grid but a
    // running number among the further slots, so the GPIO shown has to come from the pin.
    const pinmap_pin_t *pin = &map.table[k].pin[i];
    const pin_text_t *t = &pin_texts[k][i];
    size_t origin_len;
    const char *origin = pinmap_cell_origin(position, &origin_len);
    char *p = out_reserve(o, ELEMENT_MAX);
    // The origin is placed inside the opening tag, between tabindex and the data attributes, and
    // is copied by its length.
    p = put_bytes(LITERAL(p, "<g class=\"pin\" tabindex=\"0\""), origin, origin_len);
    p = put_cell_title(LITERAL(put_attrs(p, t), ">"), pin, t);
    p = put_colour_class(LITERAL(p, "<rect class=\"cell "), pin, 0);
    p = LITERAL(p, "\" width=\"92\" height=\"72\"/>");
    // The second colour covers the right half, from x 46 to 91. It has to follow the full
    // rectangle, since SVG paints later elements over earlier ones, and to precede the texts,
    // which it would hide.
    if (pin->instances > 1)
        p = LITERAL(put_colour_class(LITERAL(p, "<rect class=\"mk "), pin, 1),
                    "\" x=\"46\" y=\"1\" width=\"45\" height=\"70\"/>");
    p = put_byte(LITERAL(p, "<text class=\"n\" x=\"6\" y=\"17\">"), pin->bytes.gpio);
    p = put_cell_marks(LITERAL(p, "</text>"), pin);
    for (uint8_t line = 0; line < t->lines; line++)
        p = put_cell_line(p, t, line);
    // The purpose takes the place of a missing second line, at y 51. With two lines there is no
    // room for it and it appears in the tooltip only.
    if (t->lines == 1 && pin->bytes.purpose != PINMAP_NONE)
        p = LITERAL(put_byte(LITERAL(p, "<text x=\"6\" y=\"51\">purpose "), pin->bytes.purpose),
                    "</text>");
    p = put_text(LITERAL(p, "<text x=\"6\" y=\"67\">"), t->core, t->core_len);
    p = LITERAL(p, "</text></g>");
    out_commit(o, p);
}

static void write_svg_start(out_buf_t *o, uint32_t k, uint32_t rows, const char *what)
{
    char *p = out_reserve(o, 200);
    // The width is 16 places of 96 units, the pitch of the pattern in write_grid_background(); the
    // height follows from the number of rows.
    p = put_dec(LITERAL(p, "<div class=\"scroll\"><svg class=\"grid\" viewBox=\"0 0 1536 "),
                rows * GRID_PITCH_Y);
    p = LITERAL(p, "\" role=\"group\" aria-label=\"");
    // Copied into the attribute without escaping, so `what` has to be plain text without quotes,
    // and short enough for the 200 bytes reserved.
    p = put_bytes(p, what, strlen(what));
    p = LITERAL(put_table_number(LITERAL(p, " of table "), k), "\">");
    out_commit(o, p);
}

static void write_free_cells(out_buf_t *o, uint32_t first, uint32_t end)
{
    // `end` itself is not included: after a used GPIO 4, a used GPIO 7 asks for the range 5 to 7
    // and gets the numbers 5 and 6.
    size_t len;
    const char *cells = pinmap_free_cells(first, end, &len);
    out_bytes(o, cells, len);
}

// A slot has a cell in the grid when it is the first of a GPIO below 128.
static bool has_own_cell(const pinmap_pin_t *pin)
{
    return pin->bytes.gpio < GRID_GPIOS && pin->occurrence == 0;
}

// Every cell's outline as one pattern, then the numbers of the free cells;
// the pins' cells cover the pattern where they are.
static void write_grid_background(out_buf_t *o, uint32_t k)
{
    const pinmap_table_t *t = &map.table[k];
    char *p = out_reserve(o, 400);
    // The id carries the table number because the page holds several grids and an id must be
    // unique in the document.
    p = put_table_number(LITERAL(p, "<defs><pattern id=\"cells-"), k);
    // The rectangle filled with the pattern is 16 * 96 = 1536 wide and 8 * 76 = 608 high, a place
    // for each of the 128 GPIOs. It has to change together with the grid's columns and pitch.
    p = LITERAL(p, "\" width=\"96\" height=\"76\" patternUnits=\"userSpaceOnUse\">"
                   "<rect class=\"fc\" x=\"0.5\" y=\"0.5\" width=\"91\" height=\"71\"/>"
                   "</pattern></defs><rect width=\"1536\" height=\"608\" stroke=\"none\" "
                   "fill=\"url(#cells-");
    p = LITERAL(put_table_number(p, k), ")\"/><g class=\"free\" aria-hidden=\"true\">");
    out_commit(o, p);
    // The first GPIO not yet dealt with. The loop needs the pins in rising GPIO order, or a range
    // would run backwards.
    uint32_t free_from = 0;
    for (uint8_t i = 0; i < t->count; i++) {
        // Without this test a second slot of GPIO 7 would ask for the range 8 to 7, and a GPIO of
        // 128 or more would run past the grid.
        if (!has_own_cell(&t->pin[i]))
            continue;
        write_free_cells(o, free_from, t->pin[i].bytes.gpio);
        free_from = t->pin[i].bytes.gpio + 1u;
    }
    // The free cells after the last used GPIO, or the whole grid for a table without pins. When
    // GPIO 127 is used the range is 128 to 128 and empty.
    write_free_cells(o, free_from, GRID_GPIOS);
    out_text(o, "</g>");
}

// GPIO 0 to 127, each at its place.
static void write_grid(out_buf_t *o, uint32_t k)
{
    const pinmap_table_t *t = &map.table[k];
    write_svg_start(o, k, GRID_GPIOS / GRID_COLUMNS, "GPIO 0 to 127");
    // The background goes out first, because a pin's cell hides the pattern only when it is
    // painted later.
    write_grid_background(o, k);
    for (uint8_t i = 0; i < t->count; i++)
        if (has_own_cell(&t->pin[i]))
            write_grid_pin(o, k, i, t->pin[i].bytes.gpio);
    out_text(o, "</svg></div>\n");
}

// The slots without a place in the grid, one after the other: GPIO 128 to
// 254, and a second slot of a GPIO that has one already.
static void write_further_slots(out_buf_t *o, uint32_t k)
{
    const pinmap_table_t *t = &map.table[k];
    // Counted in a pass of its own, since the opening tag already needs the height and the heading
    // is left out when there is nothing to show.
    uint32_t count = 0;
    for (uint8_t i = 0; i < t->count; i++)
        count += !has_own_cell(&t->pin[i]);
    if (count == 0)
        return;
    out_text(o, "<h3>Further pin slots</h3>\n<p>GPIO 128 to 254, and any second slot of a GPIO, "
                "in GPIO order.</p>\n");
    // Rounded up to whole rows: with 16 columns, 16 slots give (16 + 15) / 16 = 1 row and 17 slots
    // give 2.
    write_svg_start(o, k, (count + GRID_COLUMNS - 1) / GRID_COLUMNS, "Further pin slots");
    // The next free place. The cells are packed in the order of the pins and their place says
    // nothing about the GPIO.
    uint32_t at = 0;
    for (uint8_t i = 0; i < t->count; i++)
        if (!has_own_cell(&t->pin[i]))
            write_grid_pin(o, k, i, at++);
    out_text(o, "</svg></div>\n");
}

/* ------------------------------------------------- legend and cores */

static void write_instance_owner(out_buf_t *o, const iot_board_info_v1_t *rc, uint8_t category,
                                 uint8_t number)
{
    char *p = out_reserve(o, 120);
    p = put_byte(LITERAL(p, "<li><span class=\"sw k"), map.colour[category][number]);
    p = put_instance(LITERAL(p, "\"></span>"), category, number);
    // A pin's signal can belong to an instance for which the table has no entry; the result is
    // null then and must be tested before its core is read.
    const iot_peripheral_cfg_v1_t *e = resource_instance_entry(rc, category, number);
    if (!e)
        p = LITERAL(p, ": no entry in the table");
    else if (e->core == PINMAP_NONE)
        p = LITERAL(p, ": no core");
    else
        p = put_byte(LITERAL(p, ": core "), e->core);
    p = LITERAL(p, "</li>");
    out_commit(o, p);
}

// The colours of the table's instances with their owners, and the marks.
static void write_legend(out_buf_t *o, uint32_t k)
{
    const pinmap_table_t *t = &map.table[k];
    // One bit per number limits the device numbers to 0 to 15. The set makes an instance used by
    // several pins appear once in the legend.
    uint16_t used[CATEGORY_COUNT] = {}; // a bit per device number
    bool plain = false, bracket = false;
    for (uint8_t i = 0; i < t->count; i++) {
        const pinmap_pin_t *pin = &t->pin[i];
        plain = plain || pin->instances == 0;
        // The same condition under which put_core_text() adds the brackets, so that they are
        // explained exactly when some pin shows them.
        bracket = bracket || (pin->owner_from_entry && pin->bytes.core != PINMAP_NONE);
        for (uint8_t n = 0; n < pin->instances; n++)
            used[pin->category[n]] = (uint16_t)(used[pin->category[n]] | 1u << pin->number[n]);
    }
    out_text(o, "<h3>Legend</h3>\n<ul class=\"legend\">");
    // Goes through the set bits from the lowest up: pins of numbers 0 and 2 give the bits 5, from
    // which 0 is taken, leaving 4, and then 2. The order is thus by category, then by number.
    for (uint8_t c = 0; c < CATEGORY_COUNT; c++)
        for (uint32_t bits = used[c]; bits; bits &= bits - 1)
            write_instance_owner(o, &map.chain->table[k].rc, c, (uint8_t)__builtin_ctz(bits));
    if (plain)
        out_text(o, "<li><span class=\"sw kg\"></span>no peripheral instance: the pin slot's own "
                    "core</li>");
    // Negative for a table without a base, which then gets no line for the mark B; table 0
    // likewise has none for P. With neither, the reservation is committed empty.
    int32_t base = pinmap_base(&map, k);
    char *p = out_reserve(o, 200);
    if (base >= 0)
        p = LITERAL(put_table_number(LITERAL(p, "<li><span class=\"mk mb\">B</span> routing or "
                                                "owner differs from table "),
                                     (uint32_t)base),
                    ", the base</li>");
    if (k > 0)
        p = LITERAL(put_table_number(LITERAL(p, "<li><span class=\"mk mp\">P</span> differs "
                                                "from table "),
                                     k - 1),
                    ", the one before</li>");
    out_commit(o, p);
    if (bracket)
        out_text(o, "<li>core N [M]: the instance's core N and the pin slot's own core M</li>");
    out_text(o, "</ul>\n");
}

// An entry of a table that names a core.
typedef struct _owned_entry_t {
    uint8_t core;
    uint8_t category;
    uint8_t number;
    // May be PINMAP_NONE, which write_core() shows as a dash.
    uint8_t purpose;
} owned_entry_t;

// find_owned_entries() takes up to one place for each entry of a table and does not check the
// array's size, so this must not fall below the number of entries.
#define ENTRIES_MAX 128 // entries of uart..wdg in a table: 114

static void add_core(uint64_t cores[4], uint8_t core)
{
    // Four words of 64 bits have a bit for each value of a byte: core 70 is bit 6 of word 1. The 1
    // is widened before the shift, because an int cannot be shifted by up to 63.
    cores[core / 64] |= (uint64_t)1 << (core % 64);
}

// The entries that name a core, in table order, and the set of cores that
// an entry or a pin slot names.
static uint32_t find_owned_entries(uint32_t k, owned_entry_t *owned, uint64_t cores[4])
{
    // Bits are only ever added, so the caller has to pass `cores` zeroed. The result is the number
    // of places of `owned` that were filled.
    const iot_board_info_v1_t *rc = &map.chain->table[k].rc;
    uint32_t count = 0;
    for (uint8_t c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++) {
        // The entries of a category lie side by side, so the first one's address serves for all of
        // them.
        const iot_peripheral_cfg_v1_t *e = resource_entry(rc, c, 0);
        for (uint8_t n = 0; n < oem_category_map[c].entries; n++) {
            if (e[n].core == PINMAP_NONE)
                continue;
            owned[count++] = {e[n].core, c, n, e[n].purpose};
            add_core(cores, e[n].core);
        }
    }
    // The pin slots are added as well, since a core may be named by a slot and own no entry; it
    // would otherwise be missing from the list.
    const pinmap_table_t *t = &map.table[k];
    for (uint8_t i = 0; i < t->count; i++)
        if (t->pin[i].bytes.core != PINMAP_NONE)
            add_core(cores, t->pin[i].bytes.core);
    return count;
}

// "uart0 (purpose 1)" for every entry the core owns, then its GPIOs.
static void write_core(out_buf_t *o, uint32_t k, uint8_t core, const owned_entry_t *owned,
                       uint32_t count)
{
    const pinmap_table_t *t = &map.table[k];
    char *p = out_reserve(o, 40);
    p = LITERAL(put_byte(LITERAL(p, "<dt>Core "), core), "</dt><dd>");
    out_commit(o, p);
    // Set by the first entry written: it puts the comma before the later ones and tells whether
    // the replacement text is needed.
    bool any = false;
    for (uint32_t i = 0; i < count; i++) {
        if (owned[i].core != core)
            continue;
        p = out_reserve(o, 60);
        p = put_instance(any ? LITERAL(p, ", ") : p, owned[i].category, owned[i].number);
        p = LITERAL(put_byte_or_dash(LITERAL(p, " (purpose "), owned[i].purpose), ")");
        out_commit(o, p);
        any = true;
    }
    if (!any)
        out_text(o, "no peripheral instance");
    // The GPIOs are grouped by the slot's own core and not by the owner, so a pin shown as "core 1
    // [0]" is listed under core 0. A GPIO with two slots of one core is listed twice.
    bool gpios = false;
    for (uint8_t i = 0; i < t->count; i++) {
        if (t->pin[i].bytes.core != core)
            continue;
        p = out_reserve(o, 40);
        // The first GPIO closes the entries' <dd> and opens a second one. A core without GPIOs
        // keeps the first open, and the </dd> after the loop closes whichever it is.
        p = put_byte(gpios ? LITERAL(p, ", ") : LITERAL(p, "</dd><dd>GPIO "), t->pin[i].bytes.gpio);
        out_commit(o, p);
        gpios = true;
    }
    out_text(o, "</dd>");
}

static void write_cores(out_buf_t *o, uint32_t k)
{
    // Not initialised: just the first `count` places may be read.
    owned_entry_t owned[ENTRIES_MAX];
    uint64_t cores[4] = {}; // a bit per core
    uint32_t count = find_owned_entries(k, owned, cores);
    out_text(o, "<h3>Cores</h3>\n<dl class=\"cores\">");
    // Yields the cores in rising order, the number being rebuilt from word and bit: bit 6 of word
    // 1 is 1 * 64 + 6 = 70.
    for (uint32_t word = 0; word < 4; word++)
        for (uint64_t bits = cores[word]; bits; bits &= bits - 1)
            write_core(o, k, (uint8_t)(word * 64 + (uint32_t)__builtin_ctzll(bits)), owned, count);
    if (!(cores[0] | cores[1] | cores[2] | cores[3]))
        out_text(o, "<dt>No core</dt><dd>no entry or pin slot of this table names a core</dd>");
    out_text(o, "</dl>\n");
}

/* ------------------------------------------------------ table sections */

static char *put_stored_as(char *p, uint32_t k)
{
    const image_table_t *t = &map.chain->table[k];
    if (k == 0)
        return LITERAL(p, "in the block");
    // The base is used as a table number only past this test and the one for table 0, so it need
    // not be valid for a table stored whole.
    if (t->whole)
        return LITERAL(p, "whole");
    return put_table_number(LITERAL(p, "as differences from table "), (uint32_t)t->base);
}

// A table whose body equals that of the table before it: the grid, the
// legend and the cores would repeat those of the table that shows them.
static void write_same_pins(out_buf_t *o, uint32_t shown)
{
    char *p = out_reserve(o, 200);
    // The link's target is the section id that write_table_section() gives the table.
    p = put_table_number(LITERAL(p, "<p class=\"same\">Same pins as <a href=\"#table-"), shown);
    p = put_table_number(LITERAL(p, "\">table "), shown);
    p = LITERAL(p, "</a>: the pin slots and the entries of this table are those of the table "
                   "before it.</p>\n");
    out_commit(o, p);
}

static void write_table_section(out_buf_t *o, uint32_t k)
{
    const image_table_t *t = &map.chain->table[k];
    char *p = out_reserve(o, 400);
    // This id is the target of the links in the navigation, the CRC table, the comparison and the
    // "same pins" notes; its form must match theirs.
    p = put_table_number(LITERAL(p, "<section id=\"table-"), k);
    p = put_table_number(LITERAL(p, "\" class=\"table\">\n<h2>Table "), k);
    p = put_bytes(LITERAL(p, ": hardware version "), hw_text[k], HW_TEXT_LEN);
    p = put_stored_as(LITERAL(p, "</h2>\n<p>Stored "), k);
    p = put_dec(LITERAL(p, " at file offset "), t->offset);
    p = put_byte(LITERAL(p, "; "), map.table[k].count);
    p = LITERAL(p, " pin slots in use.</p>\n");
    out_commit(o, p);
    // The grid reads pin_texts, which is filled only for tables that show their pins. For the
    // others pins_of names the table that does.
    if (pinmap_shows_pins(&map, k)) {
        write_grid(o, k);
        write_further_slots(o, k);
        write_legend(o, k);
        write_cores(o, k);
    } else {
        write_same_pins(o, map.pins_of[k]);
    }
    out_text(o, "</section>\n");
}

/* ---------------------------------------------------------- comparison */

static char *put_marks(char *p, bool prev, bool base)
{
    if (prev)
        p = LITERAL(p, "<span class=\"mk mp\">P</span>");
    if (base)
        p = LITERAL(p, "<span class=\"mk mb\">B</span>");
    return p;
}

// A GPIO the table does not use: marked where its base or the table
// before it does.
static char *put_free_compare_cell(char *p, uint32_t k, uint16_t key)
{
    // The base may be negative, and for table 0 the table before is -1, so pinmap_find() has to
    // answer with a negative index for such a table number.
    bool in_base = pinmap_find(&map, pinmap_base(&map, k), key) >= 0;
    bool in_prev = pinmap_find(&map, (int32_t)k - 1, key) >= 0;
    return LITERAL(put_marks(LITERAL(p, "<td class=\"free\">free"), in_prev, in_base), "</td>");
}

static char *put_compare_cell(char *p, uint32_t k, uint8_t i)
{
    const pinmap_pin_t *pin = &map.table[k].pin[i];
    const pin_text_t *t = &pin_texts[k][i];
    // The cell's background can show the first instance only; a second one is added as a small
    // swatch in front of the lines.
    p = put_colour_class(LITERAL(p, "<td class=\"pin "), pin, 0);
    p = LITERAL(put_attrs(LITERAL(p, "\" tabindex=\"0\""), t), ">");
    if (pin->instances > 1)
        p = LITERAL(put_colour_class(LITERAL(p, "<span class=\"sw "), pin, 1), "\"></span>");
    // Each line brings its own break, so the core that follows stands on a line by itself.
    for (uint8_t line = 0; line < t->lines; line++)
        p = LITERAL(put_text(p, t->line[line], t->line_len[line]), "<br>");
    p = put_text(p, t->core, t->core_len);
    return LITERAL(put_marks(p, pin->changed_prev, pin->changed_base), "</td>");
}

// "<br>same pins: tables 3 to 9" under the column of a table that the
// tables after it repeat.
static char *put_repeats(char *p, uint32_t k)
{
    // Follows the tables after k as long as they refer to k. For table 2 this writes nothing when
    // `last` stays 2, "table 3" when it reaches 3, and "tables 3 to 9" when it reaches 9.
    uint32_t last = k;
    // The bound is tested first so that pins_of is not read past the last table.
    while (last + 1 < map.chain->count && map.pins_of[last + 1] == k)
        last++;
    if (last == k)
        return p;
    if (last == k + 1)
        return put_table_number(LITERAL(p, "<br>same pins: table "), last);
    p = put_table_number(LITERAL(p, "<br>same pins: tables "), k + 1);
    return put_table_number(LITERAL(p, " to "), last);
}

static void write_compare_head(out_buf_t *o)
{
    out_text(o, "<thead><tr><th scope=\"col\">GPIO</th>");
    for (uint32_t k = 0; k < map.chain->count; k++) {
        // write_compare_row() leaves out the same tables; if the two tests differed, the cells
        // would stand under the wrong headings.
        if (!pinmap_shows_pins(&map, k))
            continue;
        char *p = out_reserve(o, 200);
        p = put_table_number(LITERAL(p, "<th scope=\"col\"><a href=\"#table-"), k);
        p = put_table_number(LITERAL(p, "\">Table "), k);
        p = put_bytes(LITERAL(p, "</a><br><span class=\"code\">"), hw_text[k], HW_TEXT_LEN);
        p = put_repeats(LITERAL(p, "</span>"), k);
        p = LITERAL(p, "</th>");
        out_commit(o, p);
    }
    out_text(o, "</tr></thead>\n");
}

static void write_compare_row(out_buf_t *o, uint16_t key)
{
    char *p = out_reserve(o, 80);
    // A key is the GPIO times 64 plus the number of the slot among those of that GPIO, from 0. Key
    // 770 is 12 * 64 + 2 and reads "12 (slot 3 of the GPIO)", which is not the slot number in the
    // table. A remainder of 0 gets no addition.
    p = put_byte(LITERAL(p, "<tr><th scope=\"row\">"), (uint8_t)(key / 64));
    if (key % 64)
        p = LITERAL(put_byte(LITERAL(p, " (slot "), (uint8_t)(key % 64 + 1)), " of the GPIO)");
    out_commit(o, LITERAL(p, "</th>"));
    for (uint32_t k = 0; k < map.chain->count; k++) {
        if (!pinmap_shows_pins(&map, k))
            continue;
        // Negative when the table has no pin with this key. A free cell is still written then, to
        // keep the columns aligned.
        int i = pinmap_find(&map, (int32_t)k, key);
        p = out_reserve(o, ELEMENT_MAX);
        p = i >= 0 ? put_compare_cell(p, k, (uint8_t)i) : put_free_compare_cell(p, k, key);
        out_commit(o, p);
    }
    out_text(o, "</tr>\n");
}

static void write_comparison(out_buf_t *o)
{
    out_text(o, "<section id=\"compare\">\n<h2>Comparison of the tables</h2>\n<p>Each row is a "
                "GPIO, each column a table in chain order. "
                "<span class=\"mk mb\">B</span> marks a pin whose routing (function, input, "
                "output) or owner (core, slot core) differs from the table's base, "
                "<span class=\"mk mp\">P</span> one that differs from the table before it; "
                "on a free cell they mark a pin that the base or the table before it uses."
                "</p>\n<div class=\"scroll rows\"><table class=\"compare\">");
    write_compare_head(o);
    out_text(o, "<tbody>\n");
    for (uint32_t row = 0; row < map.rows; row++)
        write_compare_row(o, map.row_key[row]);
    out_text(o, "</tbody></table></div>\n</section>\n");
}

/* -------------------------------------------------------- list of pins */

static char *put_changed(char *p, uint8_t changed, bool has_ref)
{
    // The dash keeps "nothing to compare with" apart from "no", which says that a comparison was
    // made and found no difference.
    if (!has_ref)
        return LITERAL(p, DASH);
    return changed ? LITERAL(p, "yes") : LITERAL(p, "no");
}

static void write_list_row(out_buf_t *o, uint32_t k, uint8_t i)
{
    const pinmap_pin_t *pin = &map.table[k].pin[i];
    const iot_pin_cfg_v1_t *b = &pin->bytes;
    char *p = out_reserve(o, ELEMENT_MAX);
    // The row carries the same data attributes as the pin's cells in the grid and the comparison,
    // copied from the one stored text.
    p = put_attrs(LITERAL(p, "<tr class=\"pin\" tabindex=\"0\""), &pin_texts[k][i]);
    p = put_table_number(LITERAL(p, "><td>"), k);
    p = put_bytes(LITERAL(p, "</td><td class=\"code\">"), hw_text[k], HW_TEXT_LEN);
    p = put_byte(LITERAL(p, "</td><td>"), pin->slot);
    p = put_byte(LITERAL(p, "</td><td>"), b->gpio);
    p = put_matrix_number(LITERAL(p, "</td><td class=\"code\">"), b->inid, true);
    p = put_matrix_number(LITERAL(p, "</td><td class=\"code\">"), b->outid, false);
    p = LITERAL(put_direction(LITERAL(p, "</td><td>"), b), "</td><td>");
    // The swatches come first and the names after them, both in the order of the pin's instances.
    for (uint8_t n = 0; n < pin->instances; n++)
        p = LITERAL(put_colour_class(LITERAL(p, "<span class=\"sw "), pin, n), "\"></span>");
    p = put_instances(p, pin);
    p = put_byte_or_dash(LITERAL(p, "</td><td>"), pin->owner);
    p = put_byte_or_dash(LITERAL(p, "</td><td>"), b->core);
    p = put_byte_or_dash(LITERAL(p, "</td><td>"), b->purpose);
    p = put_byte_or_dash(LITERAL(p, "</td><td>"), b->func);
    // Table 0 has no table before it, and a table may have no base; the last argument tells
    // put_changed() so.
    p = put_changed(LITERAL(p, "</td><td>"), pin->changed_base, pinmap_base(&map, k) >= 0);
    p = put_changed(LITERAL(p, "</td><td>"), pin->changed_prev, k > 0);
    p = LITERAL(p, "</td></tr>\n");
    out_commit(o, p);
}

static void write_pin_list(out_buf_t *o, const uint32_t *order)
{
    // The 14 headings have to stay in the order in which write_list_row() writes its cells.
    out_text(o, "<section id=\"pins\">\n<h2>All pins</h2>\n<p><input type=\"search\" "
                "id=\"filter\" placeholder=\"Filter: words a row must hold\" aria-label=\"Filter "
                "the pins\" hidden></p>\n<div class=\"scroll rows\"><table id=\"pin-list\">"
                "<thead><tr>"
                "<th scope=\"col\">Table</th><th scope=\"col\">Hardware version</th>"
                "<th scope=\"col\">Slot</th><th scope=\"col\">GPIO</th>"
                "<th scope=\"col\">Input</th><th scope=\"col\">Output</th>"
                "<th scope=\"col\">Direction</th><th scope=\"col\">Instance</th>"
                "<th scope=\"col\">Core</th><th scope=\"col\">Slot core</th>"
                "<th scope=\"col\">Purpose</th><th scope=\"col\">Function</th>"
                "<th scope=\"col\">Changed from base</th>"
                "<th scope=\"col\">Changed from previous</th></tr></thead>\n<tbody>\n");
    // Follows the page's order of tables, so the rows of the table shown first lead the list.
    // Tables that repeat another's pins add no rows.
    for (uint32_t n = 0; n < map.chain->count; n++) {
        if (!pinmap_shows_pins(&map, order[n]))
            continue;
        for (uint8_t i = 0; i < map.table[order[n]].count; i++)
            write_list_row(o, order[n], i);
    }
    out_text(o, "</tbody></table></div>\n</section>\n");
}

/* ----------------------------------------------------------- the top */

static void write_head(out_buf_t *o, const char *name)
{
    out_text(o, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<meta http-equiv=\"Content-Security-Policy\" content=\"");
    // Placed inside a quoted attribute as it is, so the policy text may not contain a double
    // quote.
    out_bytes(o, pinmap_csp, pinmap_csp_len);
    out_text(o, "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                "<title>Pin map of ");
    // The name is the user's and may hold markup characters, so it is escaped here and wherever
    // else the page shows it.
    out_html_bytes(o, name, strlen(name));
    out_text(o, "</title>\n<style>");
    out_bytes(o, pinmap_style, pinmap_style_len);
    out_text(o, "</style>\n</head>\n<body>\n<header>\n<h1>Pin map of ");
    out_html_bytes(o, name, strlen(name));
    out_text(o, "</h1>\n");
}

// The value is printed with its sign, so a 32-bit field with all bits set appears as -1. `what` is
// written unescaped and must be plain text.
static void write_identity_row(out_buf_t *o, const char *what, int32_t value)
{
    out_text(o, "<tr><th scope=\"row\">");
    out_text(o, what);
    out_text(o, "</th><td>");
    out_int(o, value);
    out_text(o, "</td></tr>\n");
}

// The identity lines of --parse=, with the vendor code as `vid` writes it.
static void write_identity(out_buf_t *o, const char *name, uint32_t file_size,
                           const uint8_t *image)
{
    // The image has to begin with the block; its first byte is the stored check byte shown below.
    const iot_oem_cfg_t *block = (const iot_oem_cfg_t *)image;
    uint8_t vendor[2];
    // The code has at most two bytes and no terminating zero, so it is passed on with its length.
    size_t vendor_len = resource_vendor_code(block->misc_cfg.vendor_id, vendor);
    out_text(o, "<div class=\"scroll\"><table class=\"identity\"><tbody>\n"
                "<tr><th scope=\"row\">File</th><td>");
    out_html_bytes(o, name, strlen(name));
    out_text(o, ", ");
    out_dec(o, file_size);
    // A size above IMAGE_BUF_SIZE is given as a lower bound and not as the exact length of the
    // file.
    out_text(o, file_size > IMAGE_BUF_SIZE ? " bytes or more" : " bytes");
    out_text(o, "</td></tr>\n");
    write_identity_row(o, "Board id", (int32_t)block->board_id);
    write_identity_row(o, "Module type", (int32_t)block->base_cfg.module_type);
    out_text(o, "<tr><th scope=\"row\">Vendor id</th><td>");
    out_html_bytes(o, (const char *)vendor, vendor_len);
    out_text(o, "</td></tr>\n");
    write_identity_row(o, "Resource version", (int32_t)block->board_cfg_ver);
    out_text(o, "<tr><th scope=\"row\">Check byte</th><td class=\"code\">0x");
    out_hex(o, image[0]);
    out_text(o, ", computed 0x");
    // The value is computed anew for display but not compared: "pass" is fixed text, so the page
    // may be made only for a block whose check has already held.
    out_hex(o, image_block_check(block));
    out_text(o, " <span class=\"pass\">pass</span></td></tr>\n</tbody></table></div>\n");
}

static void write_crc_row(out_buf_t *o, uint32_t k)
{
    const image_table_t *t = &map.chain->table[k];
    char *p = out_reserve(o, 400);
    p = put_table_number(LITERAL(p, "<tr><td><a href=\"#table-"), k);
    p = put_table_number(LITERAL(p, "\">"), k);
    p = put_bytes(LITERAL(p, "</a></td><td class=\"code\">"), hw_text[k], HW_TEXT_LEN);
    p = put_stored_as(LITERAL(p, "</td><td>"), k);
    p = put_dec(LITERAL(p, "</td><td>"), t->offset);
    p = put_dec(LITERAL(p, "</td><td>"), t->rc.hdr.length);
    // The value from the table's header, then the computed one. As in the identity, the "pass"
    // after them is fixed and presumes that both were found equal earlier.
    p = put_hw_version(LITERAL(p, "</td><td class=\"code\">"), t->rc.hdr.crc);
    p = put_hw_version(LITERAL(p, "</td><td class=\"code\">"), t->crc);
    p = LITERAL(p, "</td><td class=\"pass\">pass</td></tr>\n");
    out_commit(o, p);
}

static void write_crc_table(out_buf_t *o)
{
    out_text(o, "<h2>Tables and their CRC-32</h2>\n<div class=\"scroll\"><table class=\"crc\">"
                "<thead><tr>"
                "<th scope=\"col\">Table</th><th scope=\"col\">Hardware version</th>"
                "<th scope=\"col\">Stored</th><th scope=\"col\">File offset</th>"
                "<th scope=\"col\">Length</th><th scope=\"col\">CRC-32 stored</th>"
                "<th scope=\"col\">CRC-32 computed</th><th scope=\"col\">Check</th>"
                "</tr></thead>\n<tbody>\n");
    // Includes the tables that repeat another's pins, as each is stored and checked by itself.
    for (uint32_t k = 0; k < map.chain->count; k++)
        write_crc_row(o, k);
    out_text(o, "</tbody></table></div>\n");
}

static void write_nav(out_buf_t *o, const uint32_t *order)
{
    out_text(o, "<nav aria-label=\"Sections\"><ul>");
    for (uint32_t i = 0; i < map.chain->count; i++) {
        char *p = out_reserve(o, 120);
        p = put_table_number(LITERAL(p, "<li><a href=\"#table-"), order[i]);
        p = put_table_number(LITERAL(p, "\">Table "), order[i]);
        p = LITERAL(put_bytes(LITERAL(p, " ("), hw_text[order[i]], HW_TEXT_LEN), ")</a></li>");
        out_commit(o, p);
    }
    // Closes the <header> that write_head() opened and opens the <main> that pinmap_page() closes.
    out_text(o, "<li><a href=\"#compare\">Comparison</a></li><li><a href=\"#pins\">All pins</a>"
                "</li></ul></nav>\n</header>\n<main>\n");
}

/* ------------------------------------------------------------ the page */

void pinmap_page(out_buf_t *o, const char *name, uint32_t file_size, const uint8_t *image,
                 const image_chain_t *chain, uint32_t first)
{
    // Table numbers in the order of the sections, the navigation and the pin list. The comparison
    // and the CRC table keep to chain order.
    static uint32_t order[IMAGE_TABLES_MAX];
    // The model comes first because write_pin_texts() reads it, and the texts before any output,
    // since the writers copy from them.
    pinmap_build(chain, &map);
    write_pin_texts();
    // The first table shown, then the others in chain order.
    order[0] = first;
    // With first 2 and four tables the order is 2, 0, 1, 3. `first` must be below chain->count:
    // any other value would never be skipped and one number too many would be stored.
    for (uint32_t k = 0, i = 1; k < chain->count; k++)
        if (k != first)
            order[i++] = k;
    // These four belong together in this order: the header element is open from write_head() until
    // write_nav().
    write_head(o, name);
    write_identity(o, name, file_size, image);
    write_crc_table(o);
    write_nav(o, order);
    for (uint32_t i = 0; i < chain->count; i++)
        write_table_section(o, order[i]);
    write_comparison(o);
    write_pin_list(o, order);
    out_text(o, "</main>\n<script>");
    // Written after all sections, so the elements of the page exist when the script runs.
    out_bytes(o, pinmap_script, pinmap_script_len);
    out_text(o, "</script>\n</body>\n</html>\n");
}

int32_t pinmap_first_table(const image_chain_t *chain, const hw_ver_choice_t *versions,
                           bool chosen)
{
    // `versions` is not read unless `chosen` is set. The choices of all versions and of none lead
    // to table 0, like no choice.
    if (!chosen || versions->kind != HW_VER_ONE)
        return 0;
    // The first match in chain order is taken if two tables carry the same version.
    for (uint32_t k = 0; k < chain->count; k++)
        if (chain->table[k].rc.hdr.hw_version == versions->version)
            return (int32_t)k;
    // No table has the chosen version. The caller must not pass this on to pinmap_page() as a
    // table number.
    return -1;
}
