// The text of a finding, made when it is printed: its message and its note
// from the values the check stored and, for a board, from the words of the
// configuration it points at.
//
// What check_finding_t.value holds, per check (v0 is value[0]; "word" is
// the bytes at `offset`, `length` long):
//   signal-replaced   v0 1 for an output, v1 the new matrix number, v2 the old, v3 GPIO
//   input-fed-twice,  v0 matrix number, v1 and v2 the two GPIOs, v3 the note's GPIO
//   output-fan-out
//   gpio-range        the word is the GPIO as written
//   no-matrix-number  v0 signal type, v1 device, v2 GPIO
//   allotted-twice    v0 category, v1 instance, v2 core, v3 purpose, v4 and v5 the first ones
//   hw-ver-twice      v0 the table, v1 the earlier one; `version`
//   no-hw-ver         v0 the table; `version`
//   value-cut         v0 line kind, v1 key (0xFF none), v2 signal type, v3 device,
//                     v4 which token; the word
//   unknown-key       v0 line kind; the word
//   ignored-line      v0 IGNORED_*, v1 category; the word
//   foreign-device    v0 1 for another category's allotment, v1 signal type, v2 device,
//                     v3 that allotment's category
//   unowned-signal    v0 GPIO, v1 category, v2 instance
//   inherited-unowned v0 GPIO, v1 category, v2 instance, v3 the base table
//   core-mismatch     v0 GPIO, v1 its core, v2 category, v3 instance, v4 the instance's core
//   shared-pin        v0 GPIO, v1 and v2 one instance, v3 and v4 the other
//   no-change         v0 the table, v1 its base
//   mode-missing      v0 the table
//   key-twice         v0 key
//   nul-byte          the word: the NUL and what the compiler ignores after it
//   long-line         v0-v3 the line's bytes, v4 1 when a line feed ends it
//   duplicate-gpio    v0 GPIO, v1 and v2 the slots
//   matrix-range      v0 slot, v1 GPIO, v2 matrix number, v3 1 for an output
//   full-length       v0-v3 the length
//   base-disagree     v0 the walk's base, v1 a device's
//   trailing-bytes    v0-v3 the count, v4 1 when the file is larger than read
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_common.h"
#include "oem_diag.h"
#include "oem_escape.h"
#include "oem_hint.h"
#include "oem_resource_map.h"

// Words and names by the plain-text rule, so a finding is one readable line.
char *put_escaped_byte(char *p, unsigned char c)
{
    return put_plain_byte(p, c);
}

int escaped_width(unsigned char c)
{
    char shown[PLAIN_ESCAPE_MAX];
    return (int)(put_plain_byte(shown, c) - shown);
}

void escape_word(char *dst, size_t size, const char *src, size_t len)
{
    char *p = dst, *end = dst + size - 8; // room for one escape, "..." and the NUL
    size_t i = 0;
    for (; i < len && p < end; i++)
        p = put_escaped_byte(p, (unsigned char)src[i]);
    if (i < len)
        p = put_bytes(p, "...", 3);
    *p = '\0';
}

void out_escaped(out_buf_t *o, const char *text)
{
    out_plain(o, text, strlen(text));
}

const char *severity_word(uint8_t check)
{
    return oem_checks[check].severity == SEVERITY_ERROR ? "error" : "warning";
}

// A message without numbers or words, copied: printf costs more.
static void put_text(char *out, size_t size, const char *text)
{
    size_t n = strlen(text);
    if (n > size - 1)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

/* ---------------------------------------------------------------- words */

// The word a board finding points at, `skip` bytes into it, as text.
static const char *word_of(const check_findings_t *findings, const check_finding_t *f,
                           size_t skip, size_t *len)
{
    *len = f->length > skip ? f->length - skip : 0;
    return findings->source + f->offset + skip;
}

// The word as a C string, for the conversions that read it.
static void word_string(const check_findings_t *findings, const check_finding_t *f, char *out,
                        size_t size)
{
    size_t len;
    const char *word = word_of(findings, f, 0, &len);
    if (len > size - 1)
        len = size - 1;
    memcpy(out, word, len);
    out[len] = '\0';
}

static void quoted_word(const check_findings_t *findings, const check_finding_t *f, size_t skip,
                        char *out, size_t size)
{
    size_t len;
    const char *word = word_of(findings, f, skip, &len);
    escape_word(out, size, word, len);
}

// "uart 0 tx", the signal a matrix number stands for.
static void signal_name(char *dst, size_t size, bool input, uint8_t id)
{
    uint8_t type, number;
    if (!resource_signal_of_matrix(input, id, &type, &number)) {
        snprintf(dst, size, "%s %u", input ? "input" : "output", id);
        return;
    }
    const signal_map_t *w = &oem_signal_map[type];
    if (w->prefixed)
        snprintf(dst, size, "%s %s%u", oem_category_map[w->category].keyword, w->word, number);
    else
        snprintf(dst, size, "%s %u %s", oem_category_map[w->category].keyword, number, w->word);
}

static const char *keyword(uint8_t category)
{
    return oem_category_map[category].keyword;
}

/* -------------------------------------------------------------- messages */

// What a field takes, and what a token cut to it leaves there.
static void field_of_token(const char *text, const uint8_t *v, const char **takes, char *stored,
                           size_t size)
{
    long long n = strtoll(text, NULL, 10);
    *takes = "a decimal number from 0 to 255";
    snprintf(stored, size, "%u", (unsigned)(uint8_t)n);
    int key = v[1] == 0xFF ? -1 : v[1];
    if (key < 0) {
        if (v[0] == LINE_PIN && v[4] == 0) {
            *takes = "an instance number from 0 to 255 after the word";
            snprintf(stored, size, "%s%u", oem_signal_map[v[2]].word, v[3]);
        }
        return;
    }
    *takes = oem_key_map[key].takes;
    switch (oem_key_map[key].form) {
    case KEY_DECIMAL:
        snprintf(stored, size, "%u", (unsigned)resource_key_cut(key, (uint64_t)n));
        break;
    case KEY_CHARACTERS: {
        // The two characters the field keeps, shown as the word is.
        char *p = stored;
        *p++ = '\'';
        for (int c = 0; c < 2 && text[c]; c++)
            p = put_escaped_byte(p, (unsigned char)text[c]);
        *PUT_LITERAL(p, "'") = '\0';
        break;
    }
    case KEY_FLAG: snprintf(stored, size, "%d", n != 0 ? 1 : 0); break;
    default: snprintf(stored, size, "0x%08x", (unsigned)oem_atoi(text)); break;
    }
}

static void value_cut_message(const check_findings_t *findings, const check_finding_t *f,
                              char *out, size_t size)
{
    char text[COMPILE_LINE_MAX + 1], token[64], stored[48];
    const char *takes;
    word_string(findings, f, text, sizeof text);
    quoted_word(findings, f, 0, token, sizeof token);
    field_of_token(text, f->value, &takes, stored, sizeof stored);
    snprintf(out, size, "'%s' is stored as %s: the field takes %s", token, stored, takes);
}

static void ignored_line_message(const check_findings_t *findings, const check_finding_t *f,
                                 char *out, size_t size)
{
    if (f->value[0] == IGNORED_TAB_KEY) {
        put_text(out, size, "the line is indented with a tab or other white space than spaces "
                            "and is ignored");
    } else if (f->value[0] == IGNORED_TAB_WORD) {
        put_text(out, size, "the line is indented with a tab or other white space than spaces, "
                            "which becomes part of its first word");
    } else {
        char extra[160];
        quoted_word(findings, f, 0, extra, sizeof extra);
        snprintf(out, size, "'%s' and what follows it is ignored", extra);
    }
}

static void nul_byte_message(const check_findings_t *findings, const check_finding_t *f,
                             char *out, size_t size)
{
    if (f->length <= 1) {
        put_text(out, size, "a NUL byte ends the line for the compiler");
        return;
    }
    char rest[160];
    quoted_word(findings, f, 1, rest, sizeof rest);
    snprintf(out, size, "a NUL byte ends the line for the compiler: '%s' is ignored", rest);
}

static void long_line_message(const check_finding_t *f, char *out, size_t size)
{
    uint32_t bytes = value32(f->value);
    uint32_t lines = bytes / COMPILE_LINE_MAX + (bytes % COMPILE_LINE_MAX != 0);
    snprintf(out, size,
             "the line has %u bytes%s: the compiler reads at most %d at a time and makes %u "
             "lines of it",
             bytes, f->value[4] ? " with its line feed" : "", COMPILE_LINE_MAX, lines);
}

// The messages of a board's tables.
static void table_message(const check_finding_t *f, char *out, size_t size)
{
    const uint8_t *v = f->value;
    char name[48];
    switch (f->check) {
    case CHECK_INPUT_FED_TWICE:
        signal_name(name, sizeof name, true, v[0]);
        snprintf(out, size, "input %s (%s) is fed from GPIO %u and GPIO %u", gpio_mtx_in_name(v[0]),
                 name, v[1], v[2]);
        break;
    case CHECK_OUTPUT_FAN_OUT:
        signal_name(name, sizeof name, false, v[0]);
        snprintf(out, size, "output %s (%s) drives GPIO %u and GPIO %u", gpio_mtx_out_name(v[0]),
                 name, v[1], v[2]);
        break;
    case CHECK_HW_VER_TWICE:
        snprintf(out, size, "table %u has hardware version 0x%08x too: a device never finds it",
                 v[0], f->version);
        break;
    case CHECK_NO_HW_VER:
        snprintf(out, size, "table %u has no valid hw_ver: its version reads 0x%08x", v[0],
                 f->version);
        break;
    case CHECK_UNOWNED_SIGNAL:
        snprintf(out, size, "GPIO %u carries a signal of %s %u, which no core owns", v[0],
                 keyword(v[1]), v[2]);
        break;
    case CHECK_INHERITED_UNOWNED:
        snprintf(out, size,
                 "GPIO %u keeps a signal of %s %u from table %u, but no core owns %s %u here", v[0],
                 keyword(v[1]), v[2], v[3], keyword(v[1]), v[2]);
        break;
    case CHECK_CORE_MISMATCH:
        snprintf(out, size, "GPIO %u is allotted to core %u, but %s %u belongs to core %u", v[0],
                 v[1], keyword(v[2]), v[3], v[4]);
        break;
    case CHECK_SHARED_PIN:
        snprintf(out, size, "GPIO %u carries signals of %s %u and %s %u", v[0], keyword(v[1]), v[2],
                 keyword(v[3]), v[4]);
        break;
    case CHECK_NO_CHANGE:
        snprintf(out, size, "table %u is identical to its base, table %u", v[0], v[1]);
        break;
    case CHECK_MODE_MISSING:
        snprintf(out, size, "table %u has no mode line: it reads mode 3, stored as differences",
                 v[0]);
        break;
    default: break;
    }
}

// The messages of a board's single lines, and of its tables.
static void line_message(const check_findings_t *findings, const check_finding_t *f, char *out,
                         size_t size)
{
    const uint8_t *v = f->value;
    char now[48], was[48], word[160];
    switch (f->check) {
    case CHECK_SIGNAL_REPLACED:
        signal_name(now, sizeof now, v[0] == 0, v[1]);
        signal_name(was, sizeof was, v[0] == 0, v[2]);
        snprintf(out, size, "%s replaces %s on GPIO %u", now, was, v[3]);
        break;
    case CHECK_GPIO_RANGE:
        word_string(findings, f, word, sizeof word);
        snprintf(out, size, "GPIO %lld is above 127", strtoll(word, NULL, 10));
        break;
    case CHECK_NO_MATRIX_NUMBER:
        snprintf(out, size, "%s %u %s has no matrix signal: GPIO %u gets only its function",
                 keyword(oem_signal_map[v[0]].category), v[1], oem_signal_map[v[0]].word, v[2]);
        break;
    case CHECK_ALLOTTED_TWICE:
        snprintf(out, size, "%s %u is allotted again, core %u, purpose %u", keyword(v[0]), v[1],
                 v[2], v[3]);
        break;
    case CHECK_VALUE_CUT: value_cut_message(findings, f, out, size); break;
    case CHECK_UNKNOWN_KEY:
        quoted_word(findings, f, 0, word, sizeof word);
        snprintf(out, size, "unknown key '%s' in %s: the line is ignored", word,
                 v[0] == LINE_GENERAL ? "general" : "rc_hdr");
        break;
    case CHECK_IGNORED_LINE: ignored_line_message(findings, f, out, size); break;
    case CHECK_FOREIGN_DEVICE:
        if (v[0])
            snprintf(out, size, "%s takes device %u from an allotment of %s, not of %s",
                     oem_signal_map[v[1]].word, v[2], keyword(v[3]),
                     keyword(oem_signal_map[v[1]].category));
        else
            snprintf(out, size, "%s takes device %u, but no allotment of this table chose it",
                     oem_signal_map[v[1]].word, v[2]);
        break;
    case CHECK_DEAD_LINE:
        put_text(out, size,
                 "the line has no effect: all it sets is set again later or was so already");
        break;
    case CHECK_NOT_STORED:
        put_text(out, size, "the allotment is not stored: zc and pa have no entries in the image");
        break;
    case CHECK_KEY_TWICE:
        snprintf(out, size, "general key %s is given again", oem_key_map[v[0]].word);
        break;
    case CHECK_NUL_BYTE: nul_byte_message(findings, f, out, size); break;
    case CHECK_LONG_LINE: long_line_message(f, out, size); break;
    default: table_message(f, out, size); break;
    }
}
static void image_message(const check_finding_t *f, char *out, size_t size)
{
    const uint8_t *v = f->value;
    switch (f->check) {
    case CHECK_DUPLICATE_GPIO:
        snprintf(out, size, "GPIO %u is in pin slots %u and %u", v[0], v[1], v[2]);
        break;
    case CHECK_MATRIX_RANGE:
        snprintf(out, size, "pin slot %u (GPIO %u) names %s %u, beyond the matrix's %d", v[0],
                 v[1], v[3] ? "output" : "input", v[2],
                 v[3] ? (int)GPIO_MTX_SIGNAL_OUT_MAX : (int)GPIO_MTX_SIGNAL_IN_MAX);
        break;
    case CHECK_FULL_LENGTH:
        snprintf(out, size,
                 "a table stored whole has length %u, not %u: a device steps elsewhere",
                 value32(v), IMAGE_BODY_LEN);
        break;
    case CHECK_BASE_DISAGREE:
        snprintf(out, size,
                 "the walk rebuilds it on table %u, a device on table %u, and their bodies differ",
                 v[0], v[1]);
        break;
    case CHECK_TRAILING_BYTES:
        snprintf(out, size, "%s%u byte(s) follow the last table", v[4] ? "over " : "", value32(v));
        break;
    default: break;
    }
}

void check_finding_message(const check_findings_t *findings, const check_finding_t *f, char *out,
                           size_t size)
{
    out[0] = '\0';
    if (f->check >= FIRST_IMAGE_CHECK)
        image_message(f, out, size);
    else
        line_message(findings, f, out, size);
}

/* ----------------------------------------------------------------- notes */

// "did you mean 'bid'?" for a first word of a line close to a valid one.
static bool hint_note(const check_findings_t *findings, const check_finding_t *f,
                      uint8_t category, char *out, size_t size)
{
    char word[HINT_WORD_MAX + 2];
    if (f->length > HINT_WORD_MAX)
        return false;
    word_string(findings, f, word, sizeof word);
    const char *words[HINT_WORDS_MAX];
    size_t n = hint_valid_words(category, words);
    char found[HINT_WORD_MAX + 1];
    // A tab before the word is ignored-line's to say; the hint is for the word.
    const char *start = word;
    while (*start == '\t' || *start == '\v' || *start == '\f' || *start == '\r')
        start++;
    // A word that is valid as it stands needs no hint, only other indentation.
    if (!hint_closest(start, words, n, found, sizeof found) || strcmp(found, start) == 0)
        return false;
    snprintf(out, size, HINT_DID_YOU_MEAN, found);
    return true;
}

bool check_finding_note(const check_findings_t *findings, const check_finding_t *f, char *out,
                        size_t size)
{
    const uint8_t *v = f->value;
    char was[48];
    out[0] = '\0';
    switch (f->check) {
    case CHECK_UNKNOWN_KEY:
        return hint_note(findings, f, v[0] == LINE_GENERAL ? CATEGORY_GENERAL : CATEGORY_RC_HDR,
                         out, size);
    case CHECK_IGNORED_LINE:
        return v[0] != IGNORED_EXTRA && hint_note(findings, f, v[1], out, size);
    default: break;
    }
    if (!f->note_line)
        return false;
    switch (f->check) {
    case CHECK_SIGNAL_REPLACED:
        signal_name(was, sizeof was, v[0] == 0, v[2]);
        snprintf(out, size, "%s was put on GPIO %u here", was, v[3]);
        break;
    case CHECK_INPUT_FED_TWICE:
    case CHECK_OUTPUT_FAN_OUT: snprintf(out, size, "GPIO %u takes it here", v[3]); break;
    case CHECK_ALLOTTED_TWICE:
        snprintf(out, size, "first allotted here, core %u, purpose %u", v[4], v[5]);
        break;
    case CHECK_HW_VER_TWICE: snprintf(out, size, "table %u has the same version", v[1]); break;
    case CHECK_FOREIGN_DEVICE:
        snprintf(out, size, "device %u was chosen by this %s allotment", v[2], keyword(v[3]));
        break;
    case CHECK_INHERITED_UNOWNED:
        snprintf(out, size, "the signal was put on GPIO %u here", v[0]);
        break;
    case CHECK_NO_CHANGE: put_text(out, size, "its base starts here"); break;
    case CHECK_KEY_TWICE: put_text(out, size, "given first here"); break;
    default: return false;
    }
    return true;
}
