// Hover: what the word at the cursor means for the image. The texts are
// Markdown and documented in docs/lsp.md.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_image.h"
#include "oem_lsp_features.h"
#include "oem_escape.h"
#include "oem_lsp_json.h"
#include "oem_lsp_lines.h"
#include "oem_resource_map.h"

/* -------------------------------------------------------- signal words */

static void put_matrix(out_buf_t *o, const char *direction, uint8_t id, const char *name)
{
    out_text(o, direction);
    out_text(o, ": matrix number ");
    out_dec(o, id);
    out_text(o, ", `");
    out_text(o, name);
    out_text(o, "`\n\n");
}

// The number's origin depends on the signal: a prefixed word carries it itself, any other takes
// that of the allotment recorded in the line. Without either, the text says so, and the number
// shown is just the cursor's starting value.
static void put_device_origin(out_buf_t *o, const board_line_t *l, uint8_t type, uint8_t number)
{
    out_text(o, "device ");
    out_dec(o, number);
    if (oem_signal_map[type].prefixed) {
        out_text(o, " from the word");
    } else if (l->allot_line != NO_LINE) {
        out_text(o, " from the allotment on line ");
        out_dec(o, l->allot_line + 1);
    } else {
        out_text(o, ": no allotment of this table comes before it");
    }
}

// Returns false before anything is written when the first word is no signal or belongs to another
// category than the line, so lsp_hover answers null.
static bool hover_signal(out_buf_t *o, const lsp_doc_t *doc, const board_line_t *l)
{
    char word[64];
    board_word(doc, l, 0, word, sizeof word);
    uint8_t category;
    uint8_t type = resource_signal_of_word(word, &category);
    // The type is tested first, so category is compared only for a word that was found.
    if (type == SIGNAL_MAX || category != l->category)
        return false;
    // For a prefixed signal the digits after the map's word are the device number. For the others
    // the number was already carried into the line by board_next.
    uint8_t number = oem_signal_map[type].prefixed
                         ? board_byte_value(word + strlen(oem_signal_map[type].word))
                         : l->device;
    out_text(o, "**");
    out_text(o, oem_category_map[category].keyword);
    out_char(o, ' ');
    out_dec(o, number);
    out_char(o, ' ');
    out_text(o, word);
    out_text(o, "**\n\n");
    uint8_t in = resource_signal_inid(type, number), out = resource_signal_outid(type, number);
    // Either direction may lack a matrix number, so each is tested by itself; only when both are
    // missing does the text say that there is none.
    if (in != NO_MATRIX_SIGNAL)
        put_matrix(o, "input", in, gpio_mtx_in_name(in));
    if (out != NO_MATRIX_SIGNAL)
        put_matrix(o, "output", out, gpio_mtx_out_name(out));
    if (in == NO_MATRIX_SIGNAL && out == NO_MATRIX_SIGNAL)
        out_text(o, "no matrix number for this device\n\n");
    put_device_origin(o, l, type, number);
    return true;
}

/* ---------------------------------------------------------- GPIO numbers */

static void put_signal_owner(out_buf_t *o, bool input, uint8_t id)
{
    uint8_t type, number;
    out_text(o, input ? "input " : "output ");
    out_dec(o, id);
    const char *name = input ? gpio_mtx_in_name(id) : gpio_mtx_out_name(id);
    if (name) {
        out_text(o, " `");
        out_text(o, name);
        out_char(o, '`');
    }
    // Not each matrix number need belong to a signal of the resource map; one that doesn't is
    // shown with its number and name alone.
    if (resource_signal_of_matrix(input, id, &type, &number)) {
        out_text(o, " (");
        out_text(o, oem_category_map[oem_signal_map[type].category].keyword);
        out_char(o, ' ');
        out_dec(o, number);
        out_char(o, ' ');
        out_text(o, oem_signal_map[type].word);
        out_char(o, ')');
    }
}

static void put_pin_slot(out_buf_t *o, const iot_board_info_v1_t *rc, uint8_t gpio)
{
    out_text(o, " (hw_ver 0x");
    out_hex08(o, rc->hdr.hw_version);
    out_text(o, "): ");
    // The first slot with this GPIO decides the text and ends the search, so a second slot with
    // the same number would not show.
    for (int s = 0; s < 62; s++) {
        const iot_pin_cfg_v1_t *pin = &rc->pin[s];
        if (pin->gpio != gpio)
            continue;
        if (pin->inid != NO_MATRIX_SIGNAL)
            put_signal_owner(o, true, pin->inid);
        // The comma is needed only between two owners, not after a lone input or before a lone
        // output.
        if (pin->inid != NO_MATRIX_SIGNAL && pin->outid != NO_MATRIX_SIGNAL)
            out_text(o, ", ");
        if (pin->outid != NO_MATRIX_SIGNAL)
            put_signal_owner(o, false, pin->outid);
        if (pin->inid == NO_MATRIX_SIGNAL && pin->outid == NO_MATRIX_SIGNAL)
            out_text(o, "no signal");
        out_text(o, "; core ");
        out_dec(o, pin->core);
        out_text(o, ", purpose ");
        out_dec(o, pin->purpose);
        return;
    }
    out_text(o, "not in a pin slot");
}

// The pin in the table of the line and in that table's base, as the
// compiled image holds them.
static void hover_gpio(out_buf_t *o, const lsp_doc_t *doc, const board_line_t *l, uint8_t gpio)
{
    out_text(o, "**GPIO ");
    out_dec(o, gpio);
    out_text(o, "**\n\n");
    // The rest reads the compiled image, so a board without one gets its heading and this
    // sentence, and the hover still counts as found.
    if (!doc->compiled) {
        out_text(o, "the board does not compile: see its diagnostics");
        return;
    }
    // The walk works on a zero-filled copy, which keeps it off the document's own image and leaves
    // zeros after image_len. The copy relies on image_len being at most IMAGE_BUF_SIZE.
    uint8_t image[IMAGE_BUF_SIZE] = {0};
    memcpy(image, doc->image, doc->image_len);
    image_chain_t *chain = (image_chain_t *)malloc(sizeof *chain);
    if (!chain)
        return;
    image_walk(image, chain);
    // The table index was counted from the text and is -1 above the first rc_hdr line, so it is
    // checked against the tables found in the image before it is used there.
    if (l->table >= 0 && (uint32_t)l->table < chain->count) {
        const image_table_t *t = &chain->table[l->table];
        out_text(o, "this table");
        put_pin_slot(o, &t->rc, gpio);
        out_text(o, "\n\n");
        // A negative base marks a table stored in full. Otherwise base is an index into the same
        // chain, and showing both slots lets the reader compare the pin with what it was derived
        // from.
        if (t->base < 0) {
            out_text(o, "stored whole: no base");
        } else {
            out_text(o, "its base");
            put_pin_slot(o, &chain->table[t->base].rc, gpio);
        }
    }
    free(chain);
}

/* ------------------------------------------------- allotments and keys */

static void hover_allotment(out_buf_t *o, const lsp_doc_t *doc, const board_line_t *l)
{
    // One buffer serves the three words in turn, so each must be printed before the next is read.
    // board_word leaves an empty string for a word the line lacks, so a short allotment needs no
    // test here.
    char word[64];
    out_text(o, "**");
    out_text(o, oem_category_map[l->category].keyword);
    out_char(o, ' ');
    board_word(doc, l, 0, word, sizeof word);
    out_dec(o, board_byte_value(word));
    out_text(o, "**: core ");
    board_word(doc, l, 1, word, sizeof word);
    out_dec(o, board_byte_value(word));
    out_text(o, ", purpose ");
    board_word(doc, l, 2, word, sizeof word);
    out_dec(o, board_byte_value(word));
    if (l->category == CATEGORY_ZC || l->category == CATEGORY_PA)
        out_text(o, "\n\nnot stored: zc and pa have no entries in the image");
}

// The key must be a valid index of oem_key_map; hover_text has turned away negative ones.
static void hover_key(out_buf_t *o, int key)
{
    const config_key_map_t *k = &oem_key_map[key];
    out_text(o, "**");
    out_text(o, k->word);
    out_text(o, "**: field `");
    out_text(o, k->field);
    out_text(o, "`, ");
    out_dec(o, k->bits);
    out_text(o, " bits; ");
    out_text(o, k->takes);
}

// The table a d_hw_ver value names: the one the compiler copies as base.
static void hover_base_version(out_buf_t *o, const lsp_doc_t *doc, const board_line_t *l)
{
    char word[64];
    board_word(doc, l, 1, word, sizeof word);
    uint32_t version = board_version_value(word);
    board_tables_t *t = (board_tables_t *)malloc(sizeof *t);
    if (!t)
        return;
    board_tables(doc, t);
    // Only tables above this one can be its base, so the line's own index limits the search. The
    // first table, with index 0, has none above it and gets -1 without a search.
    int base = l->table > 0 ? image_walk_base(t->version, l->table, version) : -1;
    out_text(o, "**");
    out_text(o, word);
    out_text(o, "**: ");
    if (base < 0) {
        out_text(o, "no table above this one has hw_ver 0x");
        out_hex08(o, version);
    } else {
        out_text(o, "the table of line ");
        out_dec(o, t->rc_hdr_line[base] + 1);
        out_text(o, " (hw_ver 0x");
        out_hex08(o, version);
        out_char(o, ')');
    }
    free(t);
}

/* ------------------------------------------------------------- dispatch */

// The hover's Markdown for the word at `offset`; false for none.
static bool hover_text(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset)
{
    uint32_t line = doc_line_of(doc, offset);
    // board_line_at reads from the top of the text, since the category, table and device of a line
    // depend on the lines before it.
    board_line_t l = board_line_at(doc, line);
    int w = board_word_at(&l, offset);
    // Blank and comment lines have no words, so they end here too, as does a cursor in a gap
    // between words.
    if (w < 0)
        return false;
    char word[64];
    board_word(doc, &l, 0, word, sizeof word);
    // An allotment is explained as a whole, whichever of its words the cursor is on.
    if (l.kind == LL_ALLOT) {
        hover_allotment(o, doc, &l);
        return true;
    }
    // On a pin line the first word is the signal and the second the GPIO. Later words match
    // neither test and end at the LL_KEY test below with no hover.
    if (l.kind == LL_PIN && w == 0)
        return hover_signal(o, doc, &l);
    if (l.kind == LL_PIN && w == 1) {
        char gpio[64];
        board_word(doc, &l, 1, gpio, sizeof gpio);
        hover_gpio(o, doc, &l, board_byte_value(gpio));
        return true;
    }
    if (l.kind != LL_KEY)
        return false;
    int key = resource_key_of_word(word, l.category);
    if (key < 0)
        return false;
    // Only the value of d_hw_ver leads to a table. The key's own name, and the words of other
    // keys, get the description of the key.
    if (w == 1 && key == KEY_D_HW_VER)
        hover_base_version(o, doc, &l);
    else
        hover_key(o, key);
    return true;
}

void lsp_hover(out_buf_t *o, const lsp_doc_t *doc, uint32_t offset)
{
    // The Markdown is collected apart because it has to be escaped as one JSON string, and because
    // nothing of it may reach the answer when hover_text returns false.
    out_buf_t text = out_memory();
    if (!hover_text(&text, doc, offset)) {
        out_text(o, "null");
    } else {
        uint32_t line = doc_line_of(doc, offset);
        board_line_t l = board_line_at(doc, line);
        // This repeats the lookup hover_text made with the same offset. It returned true only for
        // a word it found, so w is a valid index below.
        int w = board_word_at(&l, offset);
        out_text(o, "{\"contents\":{\"kind\":\"markdown\",\"value\":");
        out_json_string(o, (const uint8_t *)text.data, text.len);
        out_text(o, "},\"range\":");
        doc_put_range(o, doc, l.word_at[w], l.word_at[w] + l.word_len[w]);
        out_char(o, '}');
    }
    out_release(&text);
}
