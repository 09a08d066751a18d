// The pin tables of an inspection. Both formats show the same facts in the
// same order: the board's identity; then per sound device view its used
// pin slots (GPIO order) with their signals as words and enumerator names,
// and its owned peripheral instances (table order).
#include "oem_pin_table.h"

#include <string.h>

#include "oem_escape.h"
#include "oem_pinmap_labels.h"

// A row is one piece of the writer: room for its longest form, with the
// bytes that the label copies write past their text.
#define ROW_MAX OUT_MAX_PIECE

/* ---------------------------------------------------------------- facts */

// The views that were rebuilt and passed their CRC-32: a failed view is
// the last one the inspection kept.
static uint32_t sound_views(const inspection_t *in)
{
    if (in->stage == INSPECT_DONE)
        return in->view_count;
    return in->stage == INSPECT_VERIFIED ? in->view_count - 1 : 0;
}

// The used slots of a table by GPIO, the slots of one GPIO in slot order;
// their number. An insertion sort: a table has 62 slots.
static uint32_t pins_by_gpio(const iot_board_info_v1_t *rc, uint8_t *order)
{
    uint32_t count = 0;
    for (uint8_t slot = 0; slot < IMAGE_PIN_SLOTS; slot++) {
        uint8_t gpio = rc->pin[slot].gpio;
        if (gpio == IMAGE_FREE)
            continue;
        uint32_t at = count++;
        for (; at > 0 && rc->pin[order[at - 1]].gpio > gpio; at--)
            order[at] = order[at - 1];
        order[at] = slot;
    }
    return count;
}

/* ------------------------------------------------------ shared pieces */

static char *put_version(char *p, uint32_t version)
{
    return put_hex(PUT_LITERAL(p, "0x"), version, 8);
}

// "uart0 tx" for a matrix number that a signal word gives; nothing else.
static char *put_word_label(char *p, uint8_t id, bool input)
{
    uint8_t category, number;
    return resource_instance_of_matrix(input, id, &category, &number)
               ? put_signal_label(p, id, input)
               : p;
}

// The matrix number's enumerator name; nothing past the matrix.
static char *put_enumerator(char *p, uint8_t id, bool input)
{
    const char *name = input ? gpio_mtx_in_name(id) : gpio_mtx_out_name(id);
    return name ? put_bytes(p, name, strlen(name)) : p;
}

// The instances a pin's signals belong to, the input's first and both
// directions of one instance once: "uart0", "uart1 uart0"; nothing for none.
static char *put_pin_instances(char *p, const iot_pin_cfg_v1_t *pin)
{
    uint8_t in_category, in_number, out_category, out_number;
    bool in = resource_instance_of_matrix(true, pin->inid, &in_category, &in_number);
    bool out = resource_instance_of_matrix(false, pin->outid, &out_category, &out_number);
    if (in)
        p = put_instance(p, in_category, in_number);
    if (out && !(in && in_category == out_category && in_number == out_number)) {
        if (in)
            *p++ = ' ';
        p = put_instance(p, out_category, out_number);
    }
    return p;
}

/* ------------------------------------------------------------------ CSV */

#define CSV_HEADER                                                                     \
    "record,hw_version,gpio,slot,input_id,input,input_name,output_id,output,output_name," \
    "instance,core,func,purpose,file,board_id,module_type,vendor,resource_version\r\n"

// The length of the well-formed UTF-8 sequence at `p`, or 0.
static size_t utf8_length(const uint8_t *p, size_t n)
{
    uint32_t code_point = 0;
    return utf8_sequence(p, n, &code_point);
}

// A byte outside any UTF-8 sequence, as the character of the same value.
static char *put_byte_as_character(char *p, uint8_t c)
{
    *p++ = (char)(0xC0 | c >> 6);
    *p++ = (char)(0x80 | (c & 0x3F));
    return p;
}

// RFC 4180: a field that holds a comma, a quote, CR or LF is quoted.
static bool csv_needs_quotes(const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (bytes[i] == ',' || bytes[i] == '"' || bytes[i] == '\r' || bytes[i] == '\n')
            return true;
    return false;
}

// Bytes as a field: ASCII and well-formed UTF-8 as they are, any other byte
// as the character of its value (U+0080 to U+00FF) as the JSON report
// writes it, so that the file is UTF-8; quoted with its quotes doubled
// where RFC 4180 asks for it.
static void csv_text(out_buf_t *o, const uint8_t *bytes, size_t n)
{
    bool quoted = csv_needs_quotes(bytes, n);
    if (quoted)
        out_char(o, '"');
    for (size_t i = 0; i < n;) {
        char *p = out_reserve(o, 4);
        uint8_t c = bytes[i];
        size_t length = c < 0x80 ? 1 : utf8_length(bytes + i, n - i);
        if (c == '"')
            p = PUT_LITERAL(p, "\"\"");
        else if (length == 0)
            p = put_byte_as_character(p, c);
        else
            p = put_bytes(p, (const char *)bytes + i, length);
        out_commit(o, p);
        i += length == 0 ? 1 : length;
    }
    if (quoted)
        out_char(o, '"');
}

// The `board` record: the file's name, and the block's identity fields
// when the block passed its check.
static void csv_board_row(out_buf_t *o, const char *name, const inspection_t *in)
{
    out_text(o, "board,,,,,,,,,,,,,,");
    csv_text(o, (const uint8_t *)name, strlen(name));
    if (in->stage == INSPECT_READ) {
        out_text(o, ",,,,\r\n");
        return;
    }
    const iot_oem_cfg_t *block = (const iot_oem_cfg_t *)in->image;
    uint8_t code[2];
    size_t code_length = resource_vendor_code(block->misc_cfg.vendor_id, code);
    char *p = out_reserve(o, 32);
    p = put_dec(PUT_LITERAL(p, ","), block->board_id);
    p = put_dec(PUT_LITERAL(p, ","), block->base_cfg.module_type);
    *p++ = ',';
    out_commit(o, p);
    csv_text(o, code, code_length);
    p = out_reserve(o, 16);
    p = put_dec(PUT_LITERAL(p, ","), block->board_cfg_ver);
    out_commit(o, PUT_LITERAL(p, "\r\n"));
}

// "id,label,name," of one direction; three empty fields for none.
static char *put_csv_signal(char *p, uint8_t id, bool input)
{
    if (id == NO_MATRIX_SIGNAL)
        return PUT_LITERAL(p, ",,,");
    p = put_byte(p, id);
    *p++ = ',';
    p = put_word_label(p, id, input);
    *p++ = ',';
    p = put_enumerator(p, id, input);
    *p++ = ',';
    return p;
}

static void csv_pin_row(out_buf_t *o, uint32_t version, uint8_t slot,
                        const iot_pin_cfg_v1_t *pin)
{
    char *p = out_reserve(o, ROW_MAX);
    p = put_version(PUT_LITERAL(p, "pin,"), version);
    p = put_byte(PUT_LITERAL(p, ","), pin->gpio);
    p = put_byte(PUT_LITERAL(p, ","), slot);
    *p++ = ',';
    p = put_csv_signal(p, pin->inid, true);
    p = put_csv_signal(p, pin->outid, false);
    p = put_pin_instances(p, pin);
    p = put_byte(PUT_LITERAL(p, ","), pin->core);
    p = put_byte(PUT_LITERAL(p, ","), pin->func);
    p = put_byte(PUT_LITERAL(p, ","), pin->purpose);
    out_commit(o, PUT_LITERAL(p, ",,,,,\r\n"));
}

static void csv_instance_row(out_buf_t *o, uint32_t version, uint8_t category, uint8_t index,
                             const iot_peripheral_cfg_v1_t *e)
{
    char *p = out_reserve(o, ROW_MAX);
    p = put_version(PUT_LITERAL(p, "instance,"), version);
    p = put_instance(PUT_LITERAL(p, ",,,,,,,,,"), category, index);
    p = put_byte(PUT_LITERAL(p, ","), e->core);
    p = put_byte(PUT_LITERAL(p, ",,"), e->purpose);
    out_commit(o, PUT_LITERAL(p, ",,,,,\r\n"));
}

static void csv_view(out_buf_t *o, const image_view_t *view)
{
    const iot_board_info_v1_t *rc = &view->rc;
    uint8_t order[IMAGE_PIN_SLOTS];
    uint32_t count = pins_by_gpio(rc, order);
    for (uint32_t i = 0; i < count; i++)
        csv_pin_row(o, view->version, order[i], &rc->pin[order[i]]);
    for (uint8_t c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++)
        for (uint8_t i = 0; i < oem_category_map[c].entries; i++)
            if (resource_entry(rc, c, i)->core != IMAGE_FREE)
                csv_instance_row(o, view->version, c, i, resource_entry(rc, c, i));
}

void pin_table_csv(out_buf_t *o, const char *name, const inspection_t *in)
{
    out_text(o, CSV_HEADER);
    csv_board_row(o, name, in);
    uint32_t views = sound_views(in);
    for (uint32_t v = 0; v < views; v++)
        csv_view(o, &in->views[v]);
}

/* ------------------------------------------------------------- Markdown */

// The ASCII characters that would start markup in a table cell; a
// backslash before each makes it text (the backslash itself apart).
#define MARKDOWN_MARKUP "`*_[]<>|&~"

// Bytes in a cell: the text the pin map shows for them (printable ASCII
// and well-formed UTF-8 from U+00A0 as they are, a backslash doubled, any
// other byte as \xNN), with a backslash before each character of markup,
// so that the rendered cell reads as the pin map does.
// The length of a UTF-8 sequence of a character from U+00A0 on, or 0: the
// C1 controls below it are escaped like the ASCII ones.
static size_t printable_utf8_length(const uint8_t *p, size_t n)
{
    uint32_t code_point = 0;
    size_t length = utf8_sequence(p, n, &code_point);
    return code_point >= 0xA0 ? length : 0;
}

static void markdown_text(out_buf_t *o, const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n;) {
        char *p = out_reserve(o, 8);
        uint8_t c = bytes[i];
        size_t length = 1;
        if (c == '\\') {
            p = PUT_LITERAL(p, "\\\\\\\\");
        } else if (c >= 0x20 && c < 0x7F) {
            if (strchr(MARKDOWN_MARKUP, c))
                *p++ = '\\';
            *p++ = (char)c;
        } else if ((length = printable_utf8_length(bytes + i, n - i)) != 0) {
            p = put_bytes(p, (const char *)bytes + i, length);
        } else {
            p = put_hex(PUT_LITERAL(p, "\\x"), c, 2);
            length = 1;
        }
        out_commit(o, p);
        i += length;
    }
}

static void markdown_identity(out_buf_t *o, const char *name, const inspection_t *in)
{
    out_text(o, "# Pin assignment\n\n"
                "| file | board id | module type | vendor | resource version |\n"
                "| --- | ---: | ---: | --- | ---: |\n"
                "| ");
    markdown_text(o, (const uint8_t *)name, strlen(name));
    if (in->stage == INSPECT_READ) {
        out_text(o, " |  |  |  |  |\n");
        return;
    }
    const iot_oem_cfg_t *block = (const iot_oem_cfg_t *)in->image;
    uint8_t code[2];
    size_t code_length = resource_vendor_code(block->misc_cfg.vendor_id, code);
    char *p = out_reserve(o, 40);
    p = put_dec(PUT_LITERAL(p, " | "), block->board_id);
    p = put_dec(PUT_LITERAL(p, " | "), block->base_cfg.module_type);
    out_commit(o, PUT_LITERAL(p, " | "));
    markdown_text(o, code, code_length);
    p = out_reserve(o, 16);
    p = put_dec(PUT_LITERAL(p, " | "), block->board_cfg_ver);
    out_commit(o, PUT_LITERAL(p, " |\n"));
}

// " label | 24 GPIO_MTX_I2C0_SDA_IN |" of one direction; empty cells for none.
static char *put_markdown_signal(char *p, uint8_t id, bool input)
{
    if (id == NO_MATRIX_SIGNAL)
        return PUT_LITERAL(p, "  |  |");
    p = put_word_label(PUT_LITERAL(p, " "), id, input);
    p = put_matrix_number(PUT_LITERAL(p, " | "), id, input);
    return PUT_LITERAL(p, " |");
}

static void markdown_pin_row(out_buf_t *o, uint8_t slot, const iot_pin_cfg_v1_t *pin)
{
    char *p = out_reserve(o, ROW_MAX);
    p = put_byte(PUT_LITERAL(p, "| "), pin->gpio);
    p = put_byte(PUT_LITERAL(p, " | "), slot);
    p = put_markdown_signal(PUT_LITERAL(p, " |"), pin->inid, true);
    p = put_markdown_signal(p, pin->outid, false);
    p = put_pin_instances(PUT_LITERAL(p, " "), pin);
    p = put_byte(PUT_LITERAL(p, " | "), pin->core);
    p = put_byte(PUT_LITERAL(p, " | "), pin->func);
    p = put_byte(PUT_LITERAL(p, " | "), pin->purpose);
    out_commit(o, PUT_LITERAL(p, " |\n"));
}

static void markdown_instance_row(out_buf_t *o, uint8_t category, uint8_t index,
                                  const iot_peripheral_cfg_v1_t *e)
{
    char *p = out_reserve(o, ROW_MAX);
    p = put_instance(PUT_LITERAL(p, "| "), category, index);
    p = put_byte(PUT_LITERAL(p, " | "), e->core);
    p = put_byte(PUT_LITERAL(p, " | "), e->purpose);
    out_commit(o, PUT_LITERAL(p, " |\n"));
}

static void markdown_view(out_buf_t *o, const image_view_t *view)
{
    const iot_board_info_v1_t *rc = &view->rc;
    char *p = out_reserve(o, 32);
    p = put_version(PUT_LITERAL(p, "\n## hw_version "), view->version);
    out_commit(o, PUT_LITERAL(p, "\n\n"));
    out_text(o, "| gpio | slot | input | input matrix | output | output matrix | instance | core "
                "| func | purpose |\n"
                "| ---: | ---: | --- | --- | --- | --- | --- | ---: | ---: | ---: |\n");
    uint8_t order[IMAGE_PIN_SLOTS];
    uint32_t count = pins_by_gpio(rc, order);
    for (uint32_t i = 0; i < count; i++)
        markdown_pin_row(o, order[i], &rc->pin[order[i]]);
    out_text(o, "\n| instance | core | purpose |\n| --- | ---: | ---: |\n");
    for (uint8_t c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++)
        for (uint8_t i = 0; i < oem_category_map[c].entries; i++)
            if (resource_entry(rc, c, i)->core != IMAGE_FREE)
                markdown_instance_row(o, c, i, resource_entry(rc, c, i));
}

void pin_table_markdown(out_buf_t *o, const char *name, const inspection_t *in)
{
    markdown_identity(o, name, in);
    uint32_t views = sound_views(in);
    for (uint32_t v = 0; v < views; v++)
        markdown_view(o, &in->views[v]);
}
