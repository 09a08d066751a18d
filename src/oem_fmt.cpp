// The canonical layout of a board configuration. Each line is laid out on
// its own (its indentation, the spaces between its words, a trailing
// comment's column); then the laid-out text is compiled beside the
// original and every line whose layout would change the image is put back
// as it was.
#include "oem_fmt.h"

#include <stdlib.h>
#include <string.h>

#include "oem_common.h"
#include "oem_compile.h"
#include "oem_resource_map.h"

#define FMT_INDENT "    "

typedef enum {
    FMT_BLANK = 0, // empty or white space only
    FMT_DROPPED,   // a blank line right after a blank line: left out
    FMT_COMMENT,   // its first character other than white space is '#'
    FMT_CATEGORY,  // starts in column 0
    FMT_DETAIL,    // starts with white space
    FMT_VERBATIM,  // read in pieces, or holding a NUL byte: never touched
} fmt_kind_t;

typedef struct _fmt_line_t {
    size_t start;    // its first byte in the text
    size_t len;      // its bytes before the line end
    size_t code;     // its indentation and words, laid out, in the layout buffer
    size_t code_len;
    size_t note;     // its trailing comment, in the text; note_len 0 for none
    size_t note_len;
    size_t pad;      // spaces between its words and its trailing comment
    uint8_t end_len; // its line end: 0 (none), 1 (LF) or 2 (CR LF)
    uint8_t kind;    // fmt_kind_t
    uint8_t risky;   // the layout changes a word the compiler reads
    uint8_t changed; // the laid-out line differs from the line
    uint8_t apply;   // the line is printed laid out
} fmt_line_t;

typedef struct _fmt_doc_t {
    const char *text;
    size_t len;
    fmt_line_t *lines;
    size_t count;
    out_buf_t layout; // the laid-out indentation and words of every line
} fmt_doc_t;

// What the compiler made of a text.
typedef struct _fmt_image_t {
    bool ok;
    uint32_t len;
    uint8_t bytes[COMPILED_IMAGE_MAX];
} fmt_image_t;

/* ---------------------------------------------------------------- lines */

static size_t count_lines(const char *text, size_t len)
{
    size_t count = 0;
    for (size_t i = 0; i < len; i++)
        count += text[i] == '\n';
    return count + (len > 0 && text[len - 1] != '\n');
}

// The line that starts at `start`: its length and its line end.
static void find_line(const char *text, size_t len, size_t start, fmt_line_t *l)
{
    const char *p = text + start;
    const char *nl = (const char *)memchr(p, '\n', len - start);
    memset(l, 0, sizeof *l);
    l->start = start;
    if (!nl) {
        l->len = len - start;
        return;
    }
    l->len = (size_t)(nl - p);
    l->end_len = 1;
    if (l->len > 0 && p[l->len - 1] == '\r') {
        l->len--;
        l->end_len = 2;
    }
}

// Memory the formatter cannot do without, as the output writer's.
static void *fmt_alloc(size_t count, size_t size)
{
    void *p = calloc(count ? count : 1, size);
    if (!p)
        die("not enough memory");
    return p;
}

static void split_lines(fmt_doc_t *d)
{
    d->count = count_lines(d->text, d->len);
    d->lines = (fmt_line_t *)fmt_alloc(d->count, sizeof *d->lines);
    size_t start = 0;
    for (size_t i = 0; i < d->count; i++) {
        find_line(d->text, d->len, start, &d->lines[i]);
        start += d->lines[i].len + d->lines[i].end_len;
    }
}

static const char *line_text(const fmt_doc_t *d, const fmt_line_t *l)
{
    return d->text + l->start;
}

// Where the line's text ends once the white space the compiler removes
// from the end of a line is gone.
static size_t trimmed_len(const char *p, size_t len)
{
    while (len > 0 && is_whitespace_char(p[len - 1]))
        len--;
    return len;
}

static size_t indent_len(const char *p, size_t len)
{
    size_t n = 0;
    while (n < len && is_whitespace_char(p[n]))
        n++;
    return n;
}

static uint8_t line_kind(const char *p, size_t len, size_t end_len)
{
    if (len + end_len > COMPILE_LINE_MAX || memchr(p, '\0', len))
        return FMT_VERBATIM;
    size_t indent = indent_len(p, len);
    if (indent == len)
        return FMT_BLANK;
    if (p[indent] == '#')
        return FMT_COMMENT;
    return indent ? FMT_DETAIL : FMT_CATEGORY;
}

/* ---------------------------------------------------------------- words */

// The next word at or after `*pos` before `end`: words are separated by
// the space character only, as the compiler reads them. False at the end.
static bool next_word(const char *p, size_t end, size_t *pos, size_t *word, size_t *word_len)
{
    size_t i = *pos;
    while (i < end && p[i] == ' ')
        i++;
    if (i == end)
        return false;
    *word = i;
    while (i < end && p[i] != ' ')
        i++;
    *word_len = i - *word;
    *pos = i;
    return true;
}

static uint8_t category_of_word(const char *word, size_t len)
{
    for (uint8_t code = 0; code < CATEGORY_COUNT; code++) {
        const char *keyword = oem_category_map[code].keyword;
        if (strlen(keyword) == len && memcmp(word, keyword, len) == 0)
            return code;
    }
    return CATEGORY_MAX;
}

// How many words the compiler reads of a line: a category line's first; a
// key and its value; an allotment's three numbers; a signal and its GPIO.
static int words_read(uint8_t kind, uint8_t category, char first)
{
    if (kind == FMT_CATEGORY)
        return 1;
    bool peripheral = category != CATEGORY_GENERAL && category != CATEGORY_RC_HDR &&
                      category != CATEGORY_MAX;
    return peripheral && first >= '0' && first <= '9' ? 3 : 2;
}

// Lays out the words of a category or detail line from `pos`: one space
// between words; the words after those the compiler reads, when the first
// of them starts with '#', are the line's trailing comment, kept as written.
static void lay_out_words(fmt_doc_t *d, fmt_line_t *l, size_t pos, size_t end, int read)
{
    const char *p = line_text(d, l);
    size_t word, word_len;
    for (int n = 0; next_word(p, end, &pos, &word, &word_len); n++) {
        if (n == read && p[word] == '#') {
            l->note = l->start + word;
            l->note_len = end - word;
            l->pad = 1;
            return;
        }
        if (n > 0)
            out_char(&d->layout, ' ');
        out_bytes(&d->layout, p + word, word_len);
    }
}

// Lays out one line into the layout buffer; `category` is the category in
// force, which a category line changes.
static void lay_out_line(fmt_doc_t *d, fmt_line_t *l, uint8_t *category)
{
    const char *p = line_text(d, l);
    size_t end = trimmed_len(p, l->len);
    size_t indent = indent_len(p, end);
    l->code = d->layout.len;
    if (l->kind == FMT_COMMENT) {
        if (indent)
            out_text(&d->layout, FMT_INDENT);
        out_bytes(&d->layout, p + indent, end - indent);
    } else if (l->kind == FMT_CATEGORY) {
        size_t pos = 0, word = 0, word_len = 0;
        next_word(p, end, &pos, &word, &word_len);
        *category = category_of_word(p, word_len);
        lay_out_words(d, l, 0, end, words_read(l->kind, *category, p[0]));
    } else if (l->kind == FMT_DETAIL) {
        // Only spaces part words: any other white space in the indentation
        // belongs to the first word, which the new indentation takes away.
        for (size_t i = 0; i < indent; i++)
            l->risky |= p[i] != ' ';
        out_text(&d->layout, FMT_INDENT);
        lay_out_words(d, l, indent, end, words_read(l->kind, *category, p[indent]));
    }
    l->code_len = d->layout.len - l->code;
}

static size_t laid_out_len(const fmt_line_t *l)
{
    if (l->kind == FMT_DROPPED)
        return 0;
    return l->code_len + l->pad + l->note_len + l->end_len;
}

static void lay_out_lines(fmt_doc_t *d)
{
    uint8_t category = CATEGORY_MAX;
    for (size_t i = 0; i < d->count; i++) {
        fmt_line_t *l = &d->lines[i];
        l->kind = line_kind(line_text(d, l), l->len, l->end_len);
        if (l->kind == FMT_BLANK && i > 0 &&
            (l[-1].kind == FMT_BLANK || l[-1].kind == FMT_DROPPED))
            l->kind = FMT_DROPPED;
        lay_out_line(d, l, &category);
        // A line the compiler would read in pieces once laid out stays as
        // it is.
        if (laid_out_len(l) > COMPILE_LINE_MAX)
            l->kind = FMT_VERBATIM;
    }
}

/* ------------------------------------------------------ trailing comments */

// Characters, not bytes, so that comments after UTF-8 words line up.
static size_t text_columns(const char *p, size_t len)
{
    size_t columns = 0;
    for (size_t i = 0; i < len; i++)
        columns += ((unsigned char)p[i] & 0xC0) != 0x80;
    return columns;
}

static bool has_note(const fmt_line_t *l)
{
    return (l->kind == FMT_CATEGORY || l->kind == FMT_DETAIL) && l->note_len > 0;
}

// The trailing comments of a block (neighbouring lines of one kind, each
// with a trailing comment) start in one column, one space after the
// longest words; a line that would grow past a piece keeps one space.
static void align_block(fmt_doc_t *d, size_t first, size_t end)
{
    size_t widest = 0;
    for (size_t i = first; i < end; i++) {
        size_t w = text_columns(d->layout.data + d->lines[i].code, d->lines[i].code_len);
        widest = w > widest ? w : widest;
    }
    for (size_t i = first; i < end; i++) {
        fmt_line_t *l = &d->lines[i];
        l->pad = widest + 1 - text_columns(d->layout.data + l->code, l->code_len);
        if (laid_out_len(l) > COMPILE_LINE_MAX)
            l->pad = 1;
    }
}

static void align_notes(fmt_doc_t *d)
{
    size_t i = 0;
    while (i < d->count) {
        if (!has_note(&d->lines[i])) {
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < d->count && has_note(&d->lines[end]) && d->lines[end].kind == d->lines[i].kind)
            end++;
        align_block(d, i, end);
        i = end;
    }
}

/* ------------------------------------------------------------- printing */

static void put_laid_out(const fmt_doc_t *d, const fmt_line_t *l, out_buf_t *out)
{
    if (l->kind == FMT_DROPPED)
        return;
    out_bytes(out, d->layout.data + l->code, l->code_len);
    for (size_t i = 0; i < l->pad; i++)
        out_char(out, ' ');
    out_bytes(out, d->text + l->note, l->note_len);
    out_bytes(out, line_text(d, l) + l->len, l->end_len);
}

static void put_original(const fmt_doc_t *d, const fmt_line_t *l, out_buf_t *out)
{
    out_bytes(out, line_text(d, l), l->len + l->end_len);
}

static void put_text(const fmt_doc_t *d, out_buf_t *out)
{
    for (size_t i = 0; i < d->count; i++) {
        const fmt_line_t *l = &d->lines[i];
        if (l->apply)
            put_laid_out(d, l, out);
        else
            put_original(d, l, out);
    }
}

static void mark_changed_lines(fmt_doc_t *d)
{
    out_buf_t one = out_memory();
    for (size_t i = 0; i < d->count; i++) {
        fmt_line_t *l = &d->lines[i];
        if (l->kind == FMT_VERBATIM)
            continue;
        one.len = 0;
        put_laid_out(d, l, &one);
        l->changed = one.len != l->len + l->end_len ||
                     (one.len > 0 && memcmp(one.data, line_text(d, l), one.len) != 0);
    }
    out_release(&one);
}

/* --------------------------------------------------------- verification */

static void compile_into(const char *text, size_t len, fmt_image_t *image)
{
    compile_error_t error;
    image->ok = oem_compile_text(text, len, image->bytes, &image->len, &error);
}

// The text with the lines marked to apply laid out compiles into `ref`.
static bool keeps_image(const fmt_doc_t *d, const fmt_image_t *ref, out_buf_t *scratch,
                        fmt_image_t *trial)
{
    scratch->len = 0;
    put_text(d, scratch);
    compile_into(scratch->data ? scratch->data : "", scratch->len, trial);
    return trial->ok && trial->len == ref->len && memcmp(trial->bytes, ref->bytes, ref->len) == 0;
}

typedef struct _fmt_trial_t {
    fmt_doc_t *doc;
    const size_t *lines; // indices of the changed lines, in the order tried
    const fmt_image_t *ref;
    out_buf_t scratch; // the text tried
    fmt_image_t *image; // what it compiled into
} fmt_trial_t;

static void set_apply(fmt_trial_t *t, size_t lo, size_t hi, uint8_t apply)
{
    for (size_t i = lo; i < hi; i++)
        t->doc->lines[t->lines[i]].apply = apply;
}

// Lays out lines[lo, hi) on top of what is laid out already if the image
// stays; else halves the range until the lines that change it are found.
static void settle(fmt_trial_t *t, size_t lo, size_t hi)
{
    if (lo == hi)
        return;
    set_apply(t, lo, hi, 1);
    if (keeps_image(t->doc, t->ref, &t->scratch, t->image))
        return;
    set_apply(t, lo, hi, 0);
    if (hi - lo == 1)
        return;
    size_t mid = lo + (hi - lo) / 2;
    settle(t, lo, mid);
    settle(t, mid, hi);
}

// The changed lines, those whose words stay first: they cannot change the
// image, so the search for the lines that do is left with few.
static size_t order_changed_lines(const fmt_doc_t *d, size_t *order, size_t *safe)
{
    size_t n = 0;
    for (int risky = 0; risky <= 1; risky++) {
        for (size_t i = 0; i < d->count; i++)
            if (d->lines[i].changed && d->lines[i].risky == risky)
                order[n++] = i;
        if (!risky)
            *safe = n;
    }
    return n;
}

static void choose_lines(fmt_doc_t *d)
{
    fmt_image_t *ref = (fmt_image_t *)fmt_alloc(2, sizeof *ref);
    size_t *order = (size_t *)fmt_alloc(d->count, sizeof *order);
    fmt_trial_t t = {d, order, ref, out_memory(), ref + 1};
    compile_into(d->text, d->len, ref);
    size_t safe = 0, n = order_changed_lines(d, order, &safe);
    // A text that does not compile has no image to hold the layout to:
    // only the lines whose words stay are laid out.
    if (!ref->ok) {
        set_apply(&t, 0, safe, 1);
    } else if (n > 0) {
        set_apply(&t, 0, n, 1);
        if (!keeps_image(d, ref, &t.scratch, t.image)) {
            set_apply(&t, 0, n, 0);
            settle(&t, 0, safe);
            settle(&t, safe, n);
        }
    }
    out_release(&t.scratch);
    free(order);
    free(ref);
}

void oem_fmt_text(const char *text, size_t len, out_buf_t *out)
{
    fmt_doc_t d = {text, len, NULL, 0, out_memory()};
    split_lines(&d);
    lay_out_lines(&d);
    align_notes(&d);
    mark_changed_lines(&d);
    choose_lines(&d);
    put_text(&d, out);
    free(d.lines);
    out_release(&d.layout);
}

/* ----------------------------------------------------------- comparison */

static size_t line_end(const char *p, size_t pos, size_t len)
{
    const char *nl = (const char *)memchr(p + pos, '\n', len - pos);
    return nl ? (size_t)(nl - p) + 1 : len;
}

uint32_t oem_fmt_first_difference(const char *a, size_t a_len, const char *b, size_t b_len)
{
    size_t pa = 0, pb = 0;
    for (uint32_t line = 1;; line++) {
        if (pa == a_len && pb == b_len)
            return 0;
        size_t ea = pa < a_len ? line_end(a, pa, a_len) : a_len;
        size_t eb = pb < b_len ? line_end(b, pb, b_len) : b_len;
        if (ea - pa != eb - pb || memcmp(a + pa, b + pb, ea - pa) != 0)
            return line;
        pa = ea;
        pb = eb;
    }
}
