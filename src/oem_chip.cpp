// Reading a chip profile. Lines as a board configuration has them: words
// separated by white space, '#' starting a comment, a line feed ending a
// line of at most COMPILE_LINE_MAX bytes. Each line starts with its key.
#include "oem_chip.h"

#include <stdio.h>
#include <string.h>

#include "oem_common.h"
#include "oem_compile.h"
#include "oem_diag.h"
#include "oem_hint.h"

// Indexed by the CHIP_KEY_* numbers, as chip_key_takes is: key_of_word returns the index of the
// match and read_line switches on it, so both tables and the key numbers must stay in the same
// order.
static const char *const chip_key_words[CHIP_KEYS] = {"cores", "gpios", "input_only",
                                                      "reserved"};

// What a key's values are, as its messages say.
static const char *const chip_key_takes[CHIP_KEYS] = {
    "one decimal number from 1 to 255",
    "GPIO numbers from 0 to 127 and ranges such as 26-48",
    "GPIO numbers and ranges of the gpios lines",
    "GPIO numbers and ranges of the gpios lines, then a reason word",
};

// A piece of the profile text, not a copy: no NUL ends it, so it is compared and printed by its
// length and is valid as long as the text is.
typedef struct _word_t {
    const char *at;
    size_t len;
} word_t;

// What one read carries from line to line. Lines count from 1, so a 0 in key_line means the key
// was not given yet. An entry of reserved_line has a meaning once the pin's CHIP_PIN_RESERVED flag
// is set.
typedef struct _profile_reader_t {
    const char *text;
    chip_profile_t *p;
    chip_error_t *e;
    uint32_t line;
    uint8_t key;
    uint32_t key_line[CHIP_KEYS + CATEGORY_COUNT]; // the line each key was first given on
    uint32_t reserved_line[CHIP_GPIOS];
} profile_reader_t;

/* ---------------------------------------------------------------- words */

// The next word before `end`, false at the end of the line or at a word
// that starts a comment.
static bool next_word(const char **cursor, const char *end, word_t *w)
{
    const char *p = *cursor;
    while (p < end && is_whitespace_char(*p))
        p++;
    // The cursor stays where it was when no word is left, so a caller can report a missing value
    // right after the last word read. A '#' inside a word does not start a comment: "5#x" is one
    // word.
    if (p == end || *p == '#')
        return false;
    w->at = p;
    while (p < end && !is_whitespace_char(*p))
        p++;
    w->len = (size_t)(p - w->at);
    *cursor = p;
    return true;
}

static bool word_is(const word_t *w, const char *text)
{
    // The lengths are compared before memcmp runs, so it reads no further than either word, and a
    // word that merely starts like a key, such as "core", does not match.
    return text[0] == w->at[0] && strlen(text) == w->len && memcmp(w->at, text, w->len) == 0;
}

// Decimal digits only, at most `highest`.
static bool read_number(const char *at, size_t len, uint32_t highest, uint32_t *value)
{
    uint32_t v = 0;
    if (len == 0)
        return false;
    for (size_t i = 0; i < len; i++) {
        if (at[i] < '0' || at[i] > '9')
            return false;
        v = v * 10 + (uint32_t)(at[i] - '0');
        // Tested after each digit, so v is at most `highest` before the next multiplication and
        // cannot overflow with the small limits used here. With 255, "300" goes 3, 30, 300 and
        // fails; *value is then left as it was.
        if (v > highest)
            return false;
    }
    *value = v;
    return true;
}

typedef enum { RANGE_OK = 0, RANGE_BAD, RANGE_BACKWARDS } range_result_t;

// "N" or "N-M", each at most `highest`.
static range_result_t read_range(const word_t *w, uint32_t highest, uint32_t *first,
                                 uint32_t *last)
{
    const char *dash = (const char *)memchr(w->at, '-', w->len);
    size_t head = dash ? (size_t)(dash - w->at) : w->len;
    if (!read_number(w->at, head, highest, first))
        return RANGE_BAD;
    *last = *first;
    // For "26-48" the dash is at 2, so the head is "26" and the 5 - 2 - 1 = 2 characters after it
    // are "48". "5-" and "-5" fail on an empty number, "1-2-3" on the second dash.
    if (dash && !read_number(dash + 1, w->len - head - 1, highest, last))
        return RANGE_BAD;
    return *last < *first ? RANGE_BACKWARDS : RANGE_OK;
}

/* --------------------------------------------------------------- errors */

static bool fail_at(profile_reader_t *r, uint8_t kind, const char *at, size_t len)
{
    chip_error_t *e = r->e;
    // Clears number and note_line too, so a caller that has values for them must set them after
    // the failure is recorded, not before.
    memset(e, 0, sizeof *e);
    e->kind = kind;
    e->line = r->line;
    // Offsets count from the start of the whole text, not of the line, which lets the message
    // functions find the word again with the text alone.
    e->offset = (uint32_t)(at - r->text);
    e->length = (uint32_t)len;
    e->key = r->key;
    // The result is false so that a reader can record the error and give up in one return
    // statement.
    return false;
}

static bool fail(profile_reader_t *r, uint8_t kind, const word_t *w)
{
    return fail_at(r, kind, w->at, w->len);
}

// A backwards range has the same error for pins and instances; for a malformed one the caller's
// `kind` says which sort of number was expected.
static bool fail_range(profile_reader_t *r, range_result_t result, uint8_t kind,
                       const word_t *w)
{
    return fail(r, result == RANGE_BACKWARDS ? (uint8_t)CHIP_ERR_BACKWARDS : kind, w);
}

/* ---------------------------------------------------------------- lines */

typedef struct _instance_highest_t {
    uint8_t of[CATEGORY_COUNT];
} instance_highest_t;

// Per category the highest number of an allotment or of a signal word,
// computed once when the program is built.
static constexpr instance_highest_t find_instance_highest()
{
    instance_highest_t h{};
    for (int c = 0; c < CATEGORY_COUNT; c++)
        h.of[c] = oem_category_map[c].highest_device;
    // A signal word can go beyond the allotments: where highest_device is 1 but a signal of the
    // category has an input or output number for device 2, the result is 2. Devices with
    // NO_MATRIX_SIGNAL in both directions do not count.
    for (int s = 0; s < SIGNAL_COUNT; s++) {
        uint8_t c = oem_signal_map[s].category;
        for (int n = 0; n < SIGNAL_DEVICES; n++)
            if ((oem_signal_map[s].inid[n] != NO_MATRIX_SIGNAL ||
                 oem_signal_map[s].outid[n] != NO_MATRIX_SIGNAL) &&
                n > h.of[c])
                h.of[c] = (uint8_t)n;
    }
    return h;
}

// It is the constexpr on this variable that forces the search to run at build time; the maps it
// reads must therefore stay usable in constant expressions.
static constexpr instance_highest_t instance_highest = find_instance_highest();

uint8_t chip_instance_highest(uint8_t category)
{
    // There is no range check: the category must be below CATEGORY_COUNT.
    return instance_highest.of[category];
}

// The categories a line can give the instances of.
static bool has_instances(int category)
{
    // Relies on the order of the category numbers: those before CATEGORY_UART take no instances,
    // and their keywords are unknown words in a profile.
    return category >= CATEGORY_UART && category < CATEGORY_COUNT;
}

// CHIP_KEY_*, CHIP_KEYS + a category, or -1.
static int key_of_word(const word_t *w)
{
    for (int k = 0; k < CHIP_KEYS; k++)
        if (word_is(w, chip_key_words[k]))
            return k;
    for (int c = 0; c < CATEGORY_COUNT; c++)
        if (has_instances(c) && word_is(w, oem_category_map[c].keyword))
            return CHIP_KEYS + c;
    return -1;
}

static bool read_cores(profile_reader_t *r, const char **cursor, const char *end)
{
    word_t w, extra;
    uint32_t n;
    if (!next_word(cursor, end, &w))
        return fail_at(r, CHIP_ERR_NO_VALUE, *cursor, 0);
    // Zero is refused here, which lets profile_complete take a cores value of 0 as a missing line.
    if (!read_number(w.at, w.len, 255, &n) || n == 0)
        return fail(r, CHIP_ERR_CORES, &w);
    if (next_word(cursor, end, &extra))
        return fail(r, CHIP_ERR_EXTRA_WORD, &extra);
    r->p->cores = (uint8_t)n;
    return true;
}

static bool read_gpios(profile_reader_t *r, const char **cursor, const char *end)
{
    word_t w;
    bool any = false;
    while (next_word(cursor, end, &w)) {
        uint32_t first, last;
        range_result_t result = read_range(&w, CHIP_GPIOS - 1, &first, &last);
        if (result != RANGE_OK)
            return fail_range(r, result, CHIP_ERR_PIN, &w);
        // Flags are added to the pin, so a GPIO listed twice does no harm and keeps what other
        // lines said of it. The pins count at once: an input_only or reserved line must come after
        // the gpios line that lists its pins.
        for (uint32_t g = first; g <= last; g++)
            r->p->pin[g] |= CHIP_PIN_PRESENT;
        any = true;
    }
    return any || fail_at(r, CHIP_ERR_NO_VALUE, *cursor, 0);
}

// The pins of a word of an input_only or reserved line into `pins`: pins
// of the package, and for a reserved line none reserved before.
static bool mark_pins(profile_reader_t *r, const word_t *w, bool *pins)
{
    uint32_t first, last;
    range_result_t result = read_range(w, CHIP_GPIOS - 1, &first, &last);
    if (result != RANGE_OK)
        return fail_range(r, result, CHIP_ERR_PIN, w);
    for (uint32_t g = first; g <= last; g++) {
        // The flags are those from before this line, as the callers set theirs after the last
        // word. "reserved 5 5 flash" therefore passes, while a later line that reserves 5 again
        // fails.
        const uint8_t flags = r->p->pin[g];
        uint8_t kind = !(flags & CHIP_PIN_PRESENT) ? CHIP_ERR_NOT_LISTED
                       : r->key == CHIP_KEY_RESERVED && (flags & CHIP_PIN_RESERVED)
                           ? CHIP_ERR_RESERVED_AGAIN
                           : CHIP_ERROR_COUNT;
        if (kind != CHIP_ERROR_COUNT) {
            fail(r, kind, w);
            // The word may be a range, so the number names the first pin in it that fails: with 26
            // to 30 listed, "26-32" reports 31.
            r->e->number = g;
            if (kind == CHIP_ERR_RESERVED_AGAIN)
                r->e->note_line = r->reserved_line[g];
            return false;
        }
        pins[g] = true;
    }
    return true;
}

static bool read_input_only(profile_reader_t *r, const char **cursor, const char *end)
{
    word_t w;
    bool pins[CHIP_GPIOS] = {false}, any = false;
    while (next_word(cursor, end, &w)) {
        if (!mark_pins(r, &w, pins))
            return false;
        any = true;
    }
    if (!any)
        return fail_at(r, CHIP_ERR_NO_VALUE, *cursor, 0);
    // The flags are set once the whole line has passed, so a line that fails leaves no pin marked.
    for (int g = 0; g < CHIP_GPIOS; g++)
        if (pins[g])
            r->p->pin[g] |= CHIP_PIN_INPUT_ONLY;
    return true;
}

// Letters, digits, '_' and '-', starting with a letter.
static bool is_reason_word(const word_t *w)
{
    if (w->len == 0 || w->len > CHIP_REASON_MAX)
        return false;
    for (size_t i = 0; i < w->len; i++) {
        char c = w->at[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The first character must be a letter, so a reserved line that ends in a pin number has
        // no valid reason: "usb-jtag" passes, "26" does not.
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '_' || c == '-')))
            return false;
    }
    return true;
}

// The index of a reason word, added when it is new; -1 when all are taken.
static int reason_index(chip_profile_t *p, const word_t *w)
{
    for (int i = 0; i < p->reason_count; i++)
        if (word_is(w, p->reasons[i]))
            return i;
    if (p->reason_count == CHIP_REASONS_MAX)
        return -1;
    // The copy has no bound of its own: is_reason_word must have held the length to
    // CHIP_REASON_MAX first, as read_reserved does.
    memcpy(p->reasons[p->reason_count], w->at, w->len);
    p->reasons[p->reason_count][w->len] = '\0';
    // Returns the index of the new word, then counts it.
    return p->reason_count++;
}

// Pins, then the reason word, which is the line's last.
static bool read_reserved(profile_reader_t *r, const char **cursor, const char *end)
{
    word_t w, next;
    bool pins[CHIP_GPIOS] = {false}, any = false;
    if (!next_word(cursor, end, &w))
        return fail_at(r, CHIP_ERR_NO_VALUE, *cursor, 0);
    // Each word is held back until another follows it, since only then is it known to be pins. In
    // "reserved 26-32 flash", 26-32 is marked when flash is read, and the loop ends with flash in
    // w.
    for (; next_word(cursor, end, &next); w = next) {
        if (!mark_pins(r, &w, pins))
            return false;
        any = true;
    }
    // The reason is checked before the pins are missed: "reserved 5" fails for its reason word,
    // "reserved flash" for having no pins.
    if (!is_reason_word(&w))
        return fail(r, CHIP_ERR_REASON, &w);
    if (!any)
        return fail_at(r, CHIP_ERR_NO_VALUE, w.at, 0);
    int reason = reason_index(r->p, &w);
    if (reason < 0)
        return fail(r, CHIP_ERR_REASONS_FULL, &w);
    for (int g = 0; g < CHIP_GPIOS; g++) {
        if (!pins[g])
            continue;
        r->p->pin[g] |= CHIP_PIN_RESERVED;
        // Zero is also the index of the first reason word, so a pin's reason has a meaning only
        // together with CHIP_PIN_RESERVED.
        r->p->reason[g] = (uint8_t)reason;
        r->reserved_line[g] = r->line;
    }
    return true;
}

// "none", or instance numbers and ranges.
static bool read_instances(profile_reader_t *r, uint8_t category, const char **cursor,
                           const char *end)
{
    word_t w;
    uint32_t set = 0;
    bool any = false, none = false;
    const uint32_t highest = chip_instance_highest(category);
    while (next_word(cursor, end, &w)) {
        uint32_t first, last;
        // Once none was read, any further word takes this branch too and fails, as `any` is then
        // set. So both "none 1" and "1 none" are refused, each at its second word.
        if (word_is(&w, "none") || none) {
            if (any)
                return fail(r, CHIP_ERR_NONE_ALONE, &w);
            none = any = true;
            continue;
        }
        range_result_t result = read_range(&w, highest, &first, &last);
        if (result != RANGE_OK) {
            fail_range(r, result, CHIP_ERR_INSTANCE, &w);
            // Set after fail_range, which clears it; the message gives it as the upper end of the
            // valid numbers.
            r->e->number = highest;
            return false;
        }
        // One bit per instance: "0-1 3" gives binary 1011. The shift needs numbers below 32, so
        // the highest instance of a category has to stay under that.
        for (uint32_t n = first; n <= last; n++)
            set |= 1u << n;
        any = true;
    }
    if (!any)
        return fail_at(r, CHIP_ERR_NO_VALUE, *cursor, 0);
    r->p->instances[category] = set;
    // Tells a category given as none, whose set is 0, from one the profile does not mention. The
    // 16 bits hold categories up to number 15.
    r->p->listed |= (uint16_t)(1u << category);
    return true;
}

static bool read_line(profile_reader_t *r, const char *start, const char *end)
{
    const char *cursor = start;
    word_t w;
    if (!next_word(&cursor, end, &w))
        return true; // blank, or a comment
    int key = key_of_word(&w);
    // An unknown word has no key, but key_word is called for its message all the same; CHIP_KEYS
    // makes that read the first category's entry, inside the map.
    r->key = CHIP_KEYS;
    if (key < 0)
        return fail(r, CHIP_ERR_UNKNOWN_WORD, &w);
    r->key = (uint8_t)key;
    // gpios, input_only and reserved lines add up; the others stand once.
    bool once = key == CHIP_KEY_CORES || key >= CHIP_KEYS;
    if (once && r->key_line[key]) {
        fail(r, CHIP_ERR_GIVEN_AGAIN, &w);
        r->e->note_line = r->key_line[key];
        return false;
    }
    // Keeps the first line of a key that may come again; for gpios, profile_complete reads it to
    // know that a line was given.
    if (!r->key_line[key])
        r->key_line[key] = r->line;
    switch (key) {
    case CHIP_KEY_CORES: return read_cores(r, &cursor, end);
    case CHIP_KEY_GPIOS: return read_gpios(r, &cursor, end);
    case CHIP_KEY_INPUT_ONLY: return read_input_only(r, &cursor, end);
    case CHIP_KEY_RESERVED: return read_reserved(r, &cursor, end);
    default: return read_instances(r, (uint8_t)(key - CHIP_KEYS), &cursor, end);
    }
}

// What a whole profile needs: a cores and a gpios line.
static bool profile_complete(profile_reader_t *r)
{
    // These errors belong to no line, and 0 says so, as real lines count from 1.
    r->line = 0;
    if (!r->p->cores)
        return fail_at(r, CHIP_ERR_NO_CORES, r->text, 0);
    if (!r->key_line[CHIP_KEY_GPIOS])
        return fail_at(r, CHIP_ERR_NO_GPIOS, r->text, 0);
    return true;
}

bool chip_profile_read(const char *text, size_t len, chip_profile_t *profile,
                       chip_error_t *error)
{
    profile_reader_t r;
    memset(&r, 0, sizeof r);
    // The profile starts empty and is filled line by line, so after a failure it holds what came
    // before the error and must not be used as a whole one. The error is written only on failure.
    memset(profile, 0, sizeof *profile);
    r.text = text;
    r.p = profile;
    r.e = error;
    if (len > CHIP_PROFILE_MAX)
        return fail_at(&r, CHIP_ERR_TOO_LARGE, text, 0);
    for (const char *line = text, *end = text + len; line < end;) {
        const char *feed = (const char *)memchr(line, '\n', (size_t)(end - line));
        const char *line_end = feed ? feed : end;
        r.line++;
        // The line feed counts towards the limit, so a line that has one holds at most
        // COMPILE_LINE_MAX - 1 other bytes. The error points at the first byte past the limit.
        size_t bytes = (size_t)(line_end - line) + (feed ? 1 : 0);
        if (bytes > COMPILE_LINE_MAX) {
            fail_at(&r, CHIP_ERR_LONG_LINE, line + COMPILE_LINE_MAX, 0);
            r.e->number = (uint32_t)bytes;
            return false;
        }
        // The first error ends the read. An empty text skips the loop and fails in
        // profile_complete for its missing cores line.
        if (!read_line(&r, line, line_end))
            return false;
        line = feed ? feed + 1 : end;
    }
    return profile_complete(&r);
}

/* ------------------------------------------------------------- messages */

void chip_numbers_text(const bool *in, unsigned count, char *out, size_t size)
{
    size_t n = 0;
    out[0] = '\0';
    // snprintf returns the length the text would have had, so n can pass `size` when the room runs
    // out; the test then ends the loop before size - n could wrap, and the text stays cut. `size`
    // must be at least 1.
    for (unsigned i = 0; i < count && n < size; i++) {
        if (!in[i])
            continue;
        unsigned last = i;
        while (last + 1 < count && in[last + 1])
            last++;
        int w = last > i ? snprintf(out + n, size - n, "%s%u-%u", n ? " " : "", i, last)
                         : snprintf(out + n, size - n, "%s%u", n ? " " : "", i);
        n += w > 0 ? (size_t)w : 0;
        // The loop goes on behind the run. With 0, 1, 2 and 5 set, the first pass writes "0-2" and
        // moves i to 2, and a later one adds " 5".
        i = last;
    }
}

static const char *key_word(uint8_t key)
{
    return key < CHIP_KEYS ? chip_key_words[key] : oem_category_map[key - CHIP_KEYS].keyword;
}

static const char *key_takes(uint8_t key)
{
    return key < CHIP_KEYS ? chip_key_takes[key]
                           : "instance numbers and ranges, or none";
}

void chip_error_message(const char *text, const chip_error_t *e, char *out, size_t size)
{
    char word[160];
    // The text must be the one chip_profile_read was given, as the error holds an offset and a
    // length, not the word.
    escape_word(word, sizeof word, text + e->offset, e->length);
    const char *key = key_word(e->key);
    switch (e->kind) {
    case CHIP_ERR_TOO_LARGE:
        snprintf(out, size, "the profile is larger than %d bytes, the most a profile has",
                 CHIP_PROFILE_MAX);
        break;
    case CHIP_ERR_LONG_LINE:
        snprintf(out, size, "the line has %u bytes: a profile line has at most %d", e->number,
                 COMPILE_LINE_MAX);
        break;
    case CHIP_ERR_UNKNOWN_WORD:
        snprintf(out, size,
                 "unknown word '%s': a line starts with cores, gpios, input_only, reserved or "
                 "a category",
                 word);
        break;
    case CHIP_ERR_GIVEN_AGAIN: snprintf(out, size, "%s is given again", key); break;
    case CHIP_ERR_NO_VALUE: snprintf(out, size, "%s needs %s", key, key_takes(e->key)); break;
    case CHIP_ERR_EXTRA_WORD:
        snprintf(out, size, "'%s' is one word too many: %s takes %s", word, key,
                 key_takes(e->key));
        break;
    case CHIP_ERR_CORES:
        snprintf(out, size, "'%s' is not a number of cores: cores takes %s", word,
                 key_takes(e->key));
        break;
    case CHIP_ERR_PIN:
        snprintf(out, size,
                 "'%s' is not a GPIO number or range: a pin is a number from 0 to 127, a "
                 "range such as 26-48",
                 word);
        break;
    case CHIP_ERR_BACKWARDS: snprintf(out, size, "the range '%s' runs backwards", word); break;
    case CHIP_ERR_NOT_LISTED:
        snprintf(out, size, "GPIO %u is not on a gpios line before this one", e->number);
        break;
    case CHIP_ERR_REASON:
        snprintf(out, size,
                 "'%s' is not a reason word: a reserved line ends with a word that says why "
                 "(flash, strap, usb, ...): a letter, then letters, digits, '_' or '-', at most "
                 "%d in all",
                 word, CHIP_REASON_MAX);
        break;
    case CHIP_ERR_REASONS_FULL:
        snprintf(out, size, "'%s' is a reason word too many: a profile has at most %d", word,
                 CHIP_REASONS_MAX);
        break;
    case CHIP_ERR_RESERVED_AGAIN:
        snprintf(out, size, "GPIO %u is reserved again", e->number);
        break;
    case CHIP_ERR_INSTANCE:
        snprintf(out, size, "'%s' is not an instance number or range of %s, from 0 to %u", word,
                 key, e->number);
        break;
    case CHIP_ERR_NONE_ALONE:
        snprintf(out, size, "'%s' is one word too many: none stands alone on its line", word);
        break;
    case CHIP_ERR_NO_CORES: snprintf(out, size, "the profile has no cores line"); break;
    // Stands for CHIP_ERR_NO_GPIOS, so a new error kind needs its own case above or it gets this
    // message.
    default: snprintf(out, size, "the profile has no gpios line"); break;
    }
}

// "did you mean 'cores'?" for a first word close to a key or a category.
static bool key_hint(const char *text, const chip_error_t *e, char *out, size_t size)
{
    char word[HINT_WORD_MAX + 1], found[HINT_WORD_MAX + 1];
    // The word becomes a C string of bounded size below: a longer one would not fit, and a NUL
    // byte inside would cut it short.
    if (e->length > HINT_WORD_MAX || memchr(text + e->offset, '\0', e->length))
        return false;
    memcpy(word, text + e->offset, e->length);
    word[e->length] = '\0';
    const char *words[CHIP_KEYS + CATEGORY_COUNT];
    size_t n = 0;
    for (int k = 0; k < CHIP_KEYS; k++)
        words[n++] = chip_key_words[k];
    // The same test as in key_of_word, so the hint does not offer a keyword that the reader would
    // refuse.
    for (int c = 0; c < CATEGORY_COUNT; c++)
        if (has_instances(c))
            words[n++] = oem_category_map[c].keyword;
    if (!hint_closest(word, words, n, found, sizeof found))
        return false;
    snprintf(out, size, HINT_DID_YOU_MEAN, found);
    return true;
}

bool chip_error_note(const char *text, const chip_error_t *e, char *out, size_t size)
{
    // Left empty when the result is false. For the two "first here" notes the place is the error's
    // note_line; a spelling hint has none, and note_line is 0.
    out[0] = '\0';
    switch (e->kind) {
    case CHIP_ERR_UNKNOWN_WORD: return key_hint(text, e, out, size);
    case CHIP_ERR_GIVEN_AGAIN: snprintf(out, size, "given first here"); return true;
    case CHIP_ERR_RESERVED_AGAIN: snprintf(out, size, "reserved first here"); return true;
    default: return false;
    }
}
