// Backend: the tool state, the board configuration compiler (reader ->
// detail lines -> signal mapping -> merge), the writer of the run's image,
// and the entry point of --parse=, which prints an inspection with the
// text report and makes the image it read the run's.
#include "oem_tool_hw3.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_check.h"
#include "oem_common.h"
#include "oem_compile.h"
#include "oem_image.h"
#include "oem_escape.h"
#include "oem_hint.h"
#include "oem_image_file.h"
#include "oem_inspect_action.h"
#include "oem_out.h"
#include "oem_report.h"
#include "oem_resource_map.h"

/* ---------------------------------------------------------------- state */

#define OEM_RC_LIST_MAX IMAGE_TABLES_MAX
#define DIFF_DATA_BUF_SIZE IMAGE_BUF_SIZE
#define DIFF_DATA_LEN_MAX IMAGE_TAIL_MAX // bytes the image may carry after the block
#define LINE_BUF_SIZE (COMPILE_LINE_MAX + 1)
#define DEFAULT_IMAGE_NAME "oem.bin"
#define RC_HDR_LEN ((uint16_t)IMAGE_HDR_LEN)
#define RC_LEN ((uint16_t)IMAGE_TABLE_LEN)
#define RC_BODY_LEN ((uint16_t)IMAGE_BODY_LEN)
#define RC_FULL_LENGTH RC_BODY_LEN // `length` of a table stored whole
#define RC_PIN_MAX 62
#define BLOCK_LEN ((uint16_t)IMAGE_BLOCK_LEN)
#define FREE_PIN 0xFF

typedef struct _current_rc_info_t {
    uint8_t device_last; // device number of the latest allotment line
    uint8_t core_last;   // core of the latest allotment line
    uint8_t pin_idx;     // pin slot found by the latest pin search
    iot_board_info_v1_t *rc_ptr;
} current_rc_info_t;

typedef struct _diff_data_buffer_t {
    uint8_t buf[DIFF_DATA_BUF_SIZE];
    uint16_t len_total; // build: bytes in use; inspection: read cursor
} diff_data_buffer_t;

typedef struct _oem_tool_info_t {
    uint32_t line_num;
    uint8_t rc_cnt; // build: tables opened; inspection: index of the last
    iot_board_info_v1_t *rc_list[OEM_RC_LIST_MAX];
    current_rc_info_t rc;
    diff_data_buffer_t buf;
} oem_tool_info_t;

static oem_tool_info_t oem_tool;

// A word of the text: its line of the file, the offset of that line's
// first byte and the columns of the word.
typedef struct _source_place_t {
    uint32_t line;
    uint32_t line_start;
    uint32_t first, last;
} source_place_t;

// Where the compiler is in its text: the line it reads is a piece of a
// line of the file (one line is read in pieces of 2047 bytes at most).
typedef struct _reading_place_t {
    uint32_t line;       // the line of the file the piece lies in
    uint32_t line_start; // offset of that line's first byte
    uint32_t column;     // column of the piece's first byte in it
    const char *piece;   // the piece as the compiler splits it
} reading_place_t;

// The lines a table's later errors lie at: its rc_hdr line, its mode and
// d_hw_ver values, and an rc_hdr key it ignored whose value reads as a
// version (a misspelt hw_ver that a later d_hw_ver may look for).
typedef struct _table_places_t {
    source_place_t rc_hdr, mode, base, ignored_key;
    uint32_t ignored_version;
} table_places_t;

// What the compiler works on: a tool state and a block (the run's own, or
// a scratch pair), and where the first error goes.
typedef struct _compile_state_t {
    oem_tool_info_t *tool;
    iot_oem_cfg_t *cfg;
    compile_error_t *error;
    uint8_t failed;
    compile_trace_t *trace; // where each byte came from, with checks on; else NULL
    int copied_base;        // the base a d_hw_ver line copied, -1 for none
    uint8_t sig_type;       // the signal of the last pin line
    const char *text;       // the whole text being compiled
    reading_place_t at;
    table_places_t places[OEM_RC_LIST_MAX];
    // The pin slots of the current table: the slot that holds each GPIO
    // number (FREE_PIN for none) and the first free one.
    uint8_t slot_of_gpio[256];
    uint8_t free_slot;
} compile_state_t;

// The file of the running action, kept so that an action interrupted by a
// fatal error in a fuzz build can still be closed by oem_tool_release().
static FILE *action_file;

static FILE *open_action_file(const char *name, const char *mode)
{
    action_file = fopen(name, mode);
    return action_file;
}

static int close_action_file(void)
{
    int result = fclose(action_file);
    action_file = NULL;
    return result;
}

// Frees the tables of a tool state; `keep` is a table it does not own.
static void release_tables(oem_tool_info_t *tool, const iot_board_info_v1_t *keep)
{
    for (int i = 0; i < OEM_RC_LIST_MAX; i++) {
        if (tool->rc_list[i] != keep)
            free(tool->rc_list[i]);
        tool->rc_list[i] = NULL;
    }
    tool->rc_cnt = 0;
    tool->rc.rc_ptr = NULL;
}

// The text of the board being compiled, kept where a fatal error in a
// fuzz build still finds it.
static char *action_text;

static void release_action_text(void)
{
    free(action_text);
    action_text = NULL;
}

void oem_tool_release(void)
{
    release_action_text();
    // After an inspection entry 0 is the block's own table, not ours.
    release_tables(&oem_tool, &oemcfg.board_cfg_v1);
    if (action_file)
        close_action_file();
}

// Each --input= builds from scratch; only the block keeps what earlier
// actions set in it, so general keys a second file omits stay as they were.
static void start_fresh_build(void)
{
    oem_tool_release();
    oem_tool.line_num = 0;
    memset(&oem_tool.rc, 0, sizeof oem_tool.rc);
    oem_tool.buf.len_total = 0;
}

static uint8_t *table_bytes(iot_board_info_v1_t *rc)
{
    return (uint8_t *)rc;
}

// A differential table starts as its base: everything after the header.
static void copy_table_body(iot_board_info_v1_t *rc, const iot_board_info_v1_t *base)
{
    memcpy(table_bytes(rc) + RC_HDR_LEN, (const uint8_t *)base + RC_HDR_LEN, RC_BODY_LEN);
}

// The hardware versions of the first `count` tables, for the base rules.
static void list_versions(const oem_tool_info_t *tool, int count, uint32_t *versions)
{
    for (int i = 0; i < count; i++)
        versions[i] = tool->rc_list[i]->hdr.hw_version;
}

// The place of a word of the piece being read; NULL: the piece's first
// byte.
static source_place_t place_of_word(const compile_state_t *st, const char *word)
{
    source_place_t p = {st->at.line, st->at.line_start, st->at.column, st->at.column};
    if (word) {
        p.first = st->at.column + (uint32_t)(word - st->at.piece);
        size_t len = strlen(word);
        p.last = p.first + (uint32_t)(len ? len - 1 : 0);
    }
    return p;
}

// A word at a place of the text, as a string cut to the buffer.
static const char *word_at(const compile_state_t *st, const source_place_t *p, char *word,
                           size_t size)
{
    size_t len = p->last - p->first + 1;
    if (len >= size)
        len = size - 1;
    memcpy(word, st->text + p->line_start + p->first - 1, len);
    word[len] = '\0';
    return word;
}

// A hint under the first error, on a line of its own.
static void compile_note(compile_state_t *st, uint32_t line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

static void compile_note(compile_state_t *st, uint32_t line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(st->error->note, sizeof st->error->note, format, args);
    va_end(args);
    st->error->note_line = line;
}

// "did you mean ...?" under the first error, when `word` is close to one of
// the candidates and no note stands there yet.
static void note_closest(compile_state_t *st, const char *word, uint32_t line,
                         const char *const *candidates, size_t count)
{
    char found[HINT_WORD_MAX + 1];
    if (st->error->note_line == 0 && hint_closest(word, candidates, count, found, sizeof found) &&
        strcmp(found, word) != 0)
        compile_note(st, line, HINT_DID_YOU_MEAN, found);
}

// The same among the words valid at the start of a line of `category`
// (CATEGORY_MAX: a category line).
static void note_closest_word(compile_state_t *st, uint8_t category, const char *word)
{
    const char *words[HINT_WORDS_MAX];
    size_t count = hint_valid_words(category, words);
    note_closest(st, word, st->at.line, words, count);
}

// A message of the compiler: the words it quotes from the board escaped by
// the plain-text rule when it goes to a terminal.
static void format_message(char *message, size_t size, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

static void format_message(char *message, size_t size, const char *format, va_list args)
{
    if (!stderr_is_terminal()) {
        vsnprintf(message, size, format, args);
        return;
    }
    out_buf_t o = out_memory();
    out_vformat_plain(&o, format, args);
    size_t n = o.len < size - 1 ? o.len : size - 1;
    memcpy(message, o.data, n);
    message[n] = '\0';
    out_release(&o);
}

// Records the first error of a compile at `place` (NULL for none);
// `in_piece`: the place is in the piece being read.
static void record_error(compile_state_t *st, const source_place_t *place, bool in_piece,
                         const char *format, va_list args)
    __attribute__((format(printf, 4, 0)));

static void record_error(compile_state_t *st, const source_place_t *place, bool in_piece,
                         const char *format, va_list args)
{
    compile_error_t *e = st->error;
    format_message(e->message, sizeof e->message, format, args);
    e->table = (int32_t)st->tool->rc_cnt - 1;
    e->line = place ? place->line : 0;
    e->line_start = place ? place->line_start : 0;
    e->column_first = place ? place->first : 0;
    e->column_last = place ? place->last : 0;
    e->note_line = 0;
    e->note[0] = '\0';
    // A piece that does not start its line is a long line's trap.
    if (in_piece && st->at.column > 1)
        compile_note(st, st->at.line,
                     "a line longer than 2047 characters is read in pieces; the piece at "
                     "column %u starts a line of its own",
                     (unsigned)st->at.column);
    st->failed = 1;
}

// The first error, at a place; these always return the failed status.
static uint8_t compile_fail_place(compile_state_t *st, const source_place_t *place,
                                  const char *format, ...) __attribute__((format(printf, 3, 4)));

static uint8_t compile_fail_place(compile_state_t *st, const source_place_t *place,
                                  const char *format, ...)
{
    if (!st->failed) {
        va_list args;
        va_start(args, format);
        record_error(st, place, false, format, args);
        va_end(args);
    }
    return 1;
}

// ... at a word of the piece being read (NULL: the piece's first byte).
static uint8_t compile_fail_at(compile_state_t *st, const char *word, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

static uint8_t compile_fail_at(compile_state_t *st, const char *word, const char *format, ...)
{
    if (!st->failed) {
        source_place_t place = place_of_word(st, word);
        va_list args;
        va_start(args, format);
        record_error(st, &place, true, format, args);
        va_end(args);
    }
    return 1;
}

// A compile on `tool` and `cfg` with no error yet. The places of a table
// are set when it opens.
static void start_compile(compile_state_t *st, oem_tool_info_t *tool, iot_oem_cfg_t *cfg,
                          compile_error_t *error)
{
    st->tool = tool;
    st->cfg = cfg;
    st->error = error;
    st->failed = 0;
    st->trace = NULL;
    st->copied_base = -1;
    st->sig_type = SIGNAL_MAX;
    st->text = NULL;
    memset(&st->at, 0, sizeof st->at);
    error->line = error->column_first = error->column_last = error->line_start = 0;
    error->table = -1;
    error->message[0] = '\0';
    error->note_line = 0;
    error->note[0] = '\0';
}

/* ---------------------------------------------------------------- reader */

// The text of a board, held whole in memory, read line by line as a
// stream's line reader reads it: at most size - 1 bytes, up to and
// including a line feed, so that a longer line comes in pieces. The reader
// knows which line of the text each piece lies in, and at which column.
typedef struct _line_reader_t {
    const char *text;
    size_t len;
    size_t pos;
    uint32_t line;       // the line of the text the next piece lies in
    uint32_t line_start; // ... and the offset of its first byte
    uint32_t cuts;       // pieces so far that the limit ended, not a line feed
    size_t next_nul;     // the first NUL byte from the last piece on, or len
} line_reader_t;

static size_t next_nul_from(const char *text, size_t len, size_t from)
{
    const char *nul = (const char *)memchr(text + from, '\0', len - from);
    return nul ? (size_t)(nul - text) : len;
}

static line_reader_t text_reader(const char *text, size_t len)
{
    line_reader_t r = {text, len, 0, 1, 0, 0, next_nul_from(text, len, 0)};
    return r;
}

// The next piece of the text, in place: `*piece` and `*n` bytes.
static bool read_line(line_reader_t *r, const char **piece, size_t *n, reading_place_t *at)
{
    size_t pos = r->pos;
    if (pos >= r->len)
        return false;
    const char *start = r->text + pos;
    size_t len = r->len - pos < LINE_BUF_SIZE - 1 ? r->len - pos : LINE_BUF_SIZE - 1;
    const char *feed = (const char *)memchr(start, '\n', len);
    at->line = r->line;
    at->line_start = r->line_start;
    at->column = (uint32_t)(pos - r->line_start) + 1;
    if (feed) {
        len = (size_t)(feed - start) + 1;
        r->line++;
        r->line_start = (uint32_t)(pos + len);
    } else if (len == LINE_BUF_SIZE - 1) {
        r->cuts++;
    }
    r->pos = pos + len;
    *piece = start;
    *n = len;
    return true;
}

// The bytes of the piece at offset `at` (`n` bytes) that the compiler
// reads: as the line a stream's reader gives, it ends at its first NUL.
static size_t visible_length(line_reader_t *r, size_t at, size_t n)
{
    if (r->next_nul < at)
        r->next_nul = next_nul_from(r->text, r->len, at);
    return r->next_nul < at + n ? r->next_nul - at : n;
}


// The first word of a detail line.
static const char *first_word(const char *line)
{
    while (*line == ' ')
        line++;
    return line;
}

// The first byte from `p` on that is not a space, or `end`. Eight bytes
// at a time while eight are left: the first that differs from a space is
// the lowest byte of the difference that is not zero.
static const char *skip_spaces(const char *p, const char *end)
{
    const uint64_t spaces = 0x2020202020202020ull;
    for (; end - p >= 8; p += 8) {
        uint64_t bytes;
        memcpy(&bytes, p, sizeof bytes);
        uint64_t differ = bytes ^ spaces;
        if (differ == 0)
            continue;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return p + __builtin_clzll(differ) / 8;
#else
        return p + __builtin_ctzll(differ) / 8;
#endif
    }
    while (p < end && *p == ' ')
        p++;
    return p;
}

// A line of white space only, or whose first other character is '#'. The
// line is the `len` bytes the compiler reads of a piece, which hold no NUL.
// `*word` is left at its first byte that is not a space: where its first
// word starts, since only the space separates words.
static uint8_t is_comments_and_blankline(const char *buf, size_t len, size_t *word)
{
    const char *end = buf + len;
    const char *p = skip_spaces(buf, end);
    *word = (size_t)(p - buf);
    while (p < end && is_whitespace_char(*p))
        p++;
    return p == end || *p == '#';
}

// The line's own copy, without the white space at its end.
static void copy_line(compile_line_t *line, const char *piece, size_t len)
{
    memcpy(line->text, piece, len);
    line->len = (uint16_t)chomp_trailing_whitespace(line->text, len);
}

// Splits the copy into words in place, the first at offset `word`: runs of
// bytes other than the space, each ending in a NUL (a tab stays inside its
// word). The line holds a word: it is neither blank nor cut to nothing.
static void split_words(compile_line_t *line, size_t word)
{
    for (int k = 0; k < COMPILE_LINE_WORDS; k++)
        line->word_at[k] = line->len; // the final NUL: a word that is missing
    uint16_t count = 0;
    char *p = line->text + word;
    for (;;) {
        if (count < COMPILE_LINE_WORDS)
            line->word_at[count] = (uint16_t)(p - line->text);
        count++;
        // A byte above the space needs one comparison.
        while ((unsigned char)*p > ' ' || (*p != ' ' && *p != '\0'))
            p++;
        // The white space at the end is gone: a space has a word after it.
        if (*p == '\0')
            break;
        *p++ = '\0';
        while (*p == ' ')
            p++;
    }
    line->words = count;
}

// Word k of a split line; empty when the line has fewer (a word never is).
static char *line_word(compile_line_t *line, int k)
{
    return line->text + line->word_at[k];
}

// The slot index of the current table, from its pins as they are: the
// slots before the first free one (a compiled table holds each GPIO
// number once).
static void index_pin_slots(compile_state_t *st)
{
    const iot_board_info_v1_t *rc = st->tool->rc.rc_ptr;
    memset(st->slot_of_gpio, FREE_PIN, sizeof st->slot_of_gpio);
    uint8_t i = 0;
    for (; i < RC_PIN_MAX && rc->pin[i].gpio != FREE_PIN; i++)
        st->slot_of_gpio[rc->pin[i].gpio] = i;
    st->free_slot = i;
}

static uint8_t open_resource_table(compile_state_t *st)
{
    oem_tool_info_t *tool = st->tool;
    if (tool->rc_cnt >= OEM_RC_LIST_MAX)
        return compile_fail_at(st, NULL, "too many resource tables, line:%d", tool->line_num);
    iot_board_info_v1_t *rc = (iot_board_info_v1_t *)malloc(sizeof *rc);
    if (!rc)
        return compile_fail_place(st, NULL, "not enough memory");
    memset(&st->places[tool->rc_cnt], 0, sizeof st->places[0]);
    st->places[tool->rc_cnt].rc_hdr = place_of_word(st, st->at.piece);
    memset(rc, 0xFF, sizeof *rc);
    tool->rc_list[tool->rc_cnt] = rc;
    tool->rc.rc_ptr = rc;
    tool->rc.device_last = 0;
    tool->rc.pin_idx = 0;
    tool->rc.core_last = 0;
    index_pin_slots(st);
    if (st->trace)
        trace_table_opened(st->trace, tool->rc_cnt);
    tool->rc_cnt++;
    return 0;
}

// The category code of a category line, CATEGORY_MAX for a word that is
// no keyword; an rc_hdr line opens its table here.
static uint8_t get_category_info(compile_state_t *st, const char *word)
{
    for (uint8_t code = 0; code < CATEGORY_COUNT; code++) {
        const char *keyword = oem_category_map[code].keyword;
        // The first letter rules out most keywords without a call.
        if (word[0] != keyword[0] || strcmp(word, keyword) != 0)
            continue;
        if (code == CATEGORY_RC_HDR && open_resource_table(st) != 0)
            return CATEGORY_MAX;
        return code;
    }
    return CATEGORY_MAX;
}

static uint8_t get_detail_info(compile_state_t *st, compile_line_t *line, uint8_t category);
static uint8_t rc_data_merge(compile_state_t *st);

// The piece being read, as the checks' trace takes it.
static trace_piece_t traced_piece(const compile_state_t *st, const line_reader_t *reader,
                                  const compile_line_t *line, const char *piece, size_t n)
{
    trace_piece_t p;
    p.line = line;
    p.at = (size_t)(piece - reader->text);
    p.end = p.at + n;
    p.line_number = st->at.line;
    p.cuts = reader->cuts;
    p.ends_line = piece[n - 1] == '\n';
    return p;
}

// A detail line with checks on: what it asked for and what it changed.
static uint8_t handle_traced_detail_line(compile_state_t *st, compile_line_t *line,
                                         uint8_t category, const trace_piece_t *piece)
{
    oem_tool_info_t *tool = st->tool;
    trace_line_begin(st->trace, piece, true, category, (int)tool->rc_cnt - 1, st->cfg,
                     tool->rc.device_last);
    st->copied_base = -1;
    if (get_detail_info(st, line, category) != 0)
        return 1;
    trace_line_end(st->trace, tool->rc.rc_ptr, st->cfg, st->copied_base, st->sig_type);
    return 0;
}

// Reads every line and fills the block and the tables; the merge is the
// caller's next step.
static uint8_t read_board_lines(compile_state_t *st, line_reader_t *reader)
{
    oem_tool_info_t *tool = st->tool;
    memset(tool->buf.buf, 0xFF, sizeof tool->buf.buf);
    st->text = reader->text;
    compile_line_t line;
    uint8_t category = CATEGORY_MAX;
    const char *piece;
    size_t n;
    while (read_line(reader, &piece, &n, &st->at)) {
        tool->line_num++;
        size_t len = visible_length(reader, (size_t)(piece - reader->text), n);
        size_t word = 0;
        if (is_comments_and_blankline(piece, len, &word))
            continue;
        // The line is split in a copy of its own that ends in a NUL.
        copy_line(&line, piece, len);
        st->at.piece = line.text;
        if (is_whitespace_char(line.text[0])) {
            if (category == CATEGORY_MAX)
                return compile_fail_at(st, first_word(line.text),
                                       "no category for this line, line:%d", tool->line_num);
            split_words(&line, word);
            if (!st->trace) {
                if (get_detail_info(st, &line, category) != 0)
                    return 1;
                continue;
            }
            trace_piece_t traced = traced_piece(st, reader, &line, piece, n);
            if (handle_traced_detail_line(st, &line, category, &traced) != 0)
                return 1;
            continue;
        }
        split_words(&line, word);
        if (st->trace) {
            trace_piece_t traced = traced_piece(st, reader, &line, piece, n);
            trace_line_begin(st->trace, &traced, false, CATEGORY_MAX, (int)tool->rc_cnt - 1,
                             st->cfg, 0);
        }
        category = get_category_info(st, line.text);
        if (st->failed)
            return 1;
        if (category == CATEGORY_MAX) {
            compile_fail_at(st, line.text, "ini file category data error, lines:%d",
                            tool->line_num);
            note_closest_word(st, CATEGORY_MAX, line.text);
            return 1;
        }
    }
    return 0;
}

// With checks on, the findings of what was compiled; when the compile
// stopped at an error, those of the lines read, before its message.
static void report_board_findings(compile_state_t *st, const char *name, bool complete)
{
    if (!st->trace)
        return;
    check_findings_t findings = {NULL, 0, 0, NULL, 0};
    check_board(st->trace, st->tool->rc_list, st->tool->rc_cnt, complete, &findings);
    check_print(name, &findings);
    trace_release(st->trace);
    st->trace = NULL;
    if (complete)
        check_stop_if_failed(name, &findings);
    else
        check_findings_release(&findings);
}

// A compile error as a finding, with the line of the file it lies in.
static void print_compile_error(const char *name, const char *text, size_t len,
                                const compile_error_t *e)
{
    if (e->line == 0) {
        check_print_compile_error(name, NULL, 0, e);
        return;
    }
    const char *line = text + e->line_start;
    const char *feed = (const char *)memchr(line, '\n', len - e->line_start);
    size_t line_len = feed ? (size_t)(feed - line) : len - e->line_start;
    check_print_compile_error(name, line, line_len, e);
}

void load_database_hw(const char *filename)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    start_fresh_build();
    // Binary, so that every system reads the same bytes: where text mode
    // means something (Windows) it would drop carriage returns before line
    // feeds and stop at 0x1A; on POSIX systems the two modes are one.
    FILE *fp = open_action_file(name, "rb");
    if (!fp)
        die("error opening %s: %s", name, strerror(errno));
    size_t len = 0;
    // A read error must not pass for the end of the file.
    action_text = file_read_whole(fp, &len);
    if (!action_text)
        die("error reading %s: %s", name, strerror(errno));
    close_action_file();
    compile_error_t error;
    compile_state_t st;
    start_compile(&st, &oem_tool, &oemcfg, &error);
    // The findings point into the text, which stays until they are printed.
    if (checks_on())
        st.trace = trace_start(action_text, len);
    line_reader_t reader = text_reader(action_text, len);
    if (read_board_lines(&st, &reader) != 0 || rc_data_merge(&st) != 0) {
        report_board_findings(&st, name, false);
        if (checks_on())
            print_compile_error(name, action_text, len, &error);
        die_message(error.message);
    }
    report_board_findings(&st, name, true);
    release_action_text();
}

/* ---------------------------------------------------------- detail lines */

// A token the line's form needs; missing, it fails the compile, at the
// line's first word.
static bool has_value(compile_state_t *st, const char *token)
{
    if (*token)
        return true;
    compile_fail_at(st, first_word(st->at.piece), "missing value, line:%d", st->tool->line_num);
    return false;
}

// A number of a detail line; callers cut it to the width of its field.
static long long decimal_value(const char *token)
{
    return oem_decimal_value(token);
}

// A key a section does not know is ignored.
static uint8_t set_general_key(compile_state_t *st, const char *key, const char *value)
{
    iot_oem_cfg_t *cfg = st->cfg;
    int which = resource_key_of_word(key, CATEGORY_GENERAL);
    if (which < 0)
        return 0;
    if (!has_value(st, value))
        return 1;
    uint32_t number = resource_key_cut(which, (uint64_t)decimal_value(value));
    switch (which) {
    case KEY_BID: cfg->board_id = number; break;
    case KEY_MID: cfg->base_cfg.module_type = number; break;
    case KEY_VID: {
        // Two characters packed as a number: the first one is the high byte.
        const unsigned char *code = (const unsigned char *)value;
        cfg->misc_cfg.vendor_id = (uint16_t)(code[0] << 8 | code[1]);
        break;
    }
    default: cfg->board_cfg_ver = number; break;
    }
    return 0;
}

// "the tables so far have hardware versions 0x10, 0x11": the distinct
// versions of the first `count` tables, as a note.
static void note_versions_so_far(compile_state_t *st, int count, uint32_t line)
{
    if (count == 0) {
        compile_note(st, line, "no table comes before this one");
        return;
    }
    char list[sizeof st->error->note];
    size_t used = 0;
    for (int i = 0; i < count && used < sizeof list - 16; i++) {
        uint32_t version = st->tool->rc_list[i]->hdr.hw_version;
        bool seen = false;
        for (int k = 0; k < i && !seen; k++)
            seen = st->tool->rc_list[k]->hdr.hw_version == version;
        if (!seen)
            used += (size_t)snprintf(list + used, sizeof list - used, "%s0x%x",
                                     used ? ", " : "", (unsigned)version);
    }
    compile_note(st, line, "the tables so far have hardware versions %s", list);
}

// The base a d_hw_ver names is in no earlier table. When an earlier table
// ignored a misspelt hw_ver of that version, the slip is there.
static uint8_t fail_missing_base(compile_state_t *st, int before, uint32_t version,
                                 const char *value)
{
    static const char *const hw_ver_word[] = {oem_key_map[KEY_HW_VER].word};
    for (int i = before - 1; i >= 0; i--) {
        const table_places_t *p = &st->places[i];
        if (p->ignored_key.line == 0 || p->ignored_version != version)
            continue;
        compile_fail_place(st, &p->ignored_key, "diff hw version not match, line:%d",
                           st->tool->line_num);
        char word[64];
        note_closest(st, word_at(st, &p->ignored_key, word, sizeof word), p->ignored_key.line,
                     hw_ver_word, 1);
        return 1;
    }
    compile_fail_at(st, value, "diff hw version not match, line:%d", st->tool->line_num);
    note_versions_so_far(st, before, st->at.line);
    return 1;
}

static uint8_t copy_base_table_body(compile_state_t *st, iot_board_info_v1_t *rc,
                                    const char *value)
{
    oem_tool_info_t *tool = st->tool;
    uint32_t versions[OEM_RC_LIST_MAX];
    int before = tool->rc_cnt - 1;
    list_versions(tool, before, versions);
    int base = image_walk_base(versions, before, rc->hdr.diff_hw_ver);
    if (base < 0)
        return fail_missing_base(st, before, rc->hdr.diff_hw_ver, value);
    copy_table_body(rc, tool->rc_list[base]);
    index_pin_slots(st);
    st->copied_base = base;
    return 0;
}

// An rc_hdr key the compiler ignores, kept when it looks like a misspelt
// hw_ver with a version after it: a later d_hw_ver may name that version.
static void note_ignored_key(compile_state_t *st, const char *key, const char *value)
{
    static const char *const hw_ver_word[] = {oem_key_map[KEY_HW_VER].word};
    char hint[sizeof st->error->note];
    if (!*value || oem_atoi(value) == -1 ||
        !hint_closest(key, hw_ver_word, 1, hint, sizeof hint))
        return;
    table_places_t *p = &st->places[st->tool->rc_cnt - 1];
    p->ignored_key = place_of_word(st, key);
    p->ignored_version = (uint32_t)oem_atoi(value);
}

static uint8_t set_rc_hdr_key(compile_state_t *st, const char *key, const char *value)
{
    iot_board_info_v1_t *rc = st->tool->rc.rc_ptr;
    int which = resource_key_of_word(key, CATEGORY_RC_HDR);
    if (which < 0) {
        note_ignored_key(st, key, value);
        return 0;
    }
    if (!has_value(st, value))
        return 1;
    if (st->trace)
        trace_region(st->trace, rc, 0, sizeof rc->hdr);
    table_places_t *places = &st->places[st->tool->rc_cnt - 1];
    switch (which) {
    case KEY_HW_VER: rc->hdr.hw_version = (uint32_t)oem_atoi(value); break;
    case KEY_MODE:
        rc->hdr.mode = decimal_value(value) != 0 ? 1 : 0;
        places->mode = place_of_word(st, value);
        break;
    default:
        rc->hdr.diff_hw_ver = (uint32_t)oem_atoi(value);
        places->base = place_of_word(st, value);
        // A differential table starts from its base at this line, so the
        // peripheral sections that follow edit the copy.
        if (rc->hdr.mode != 0)
            return copy_base_table_body(st, rc, value);
        break;
    }
    return 0;
}

// `word` is where the number stands on the line.
static uint8_t rc_quantity_boundary_check(compile_state_t *st, uint8_t category, uint8_t number,
                                          const char *word)
{
    if (number > oem_category_map[category].highest_device)
        return compile_fail_at(st, word, "device number exceeds maximum, device:%s, number:%d\n",
                            g_category_string[category], number);
    return 0;
}

// The first slot of the current table that already holds this GPIO
// number, or else the first free one: used slots are always slots 0 to k.
// The caller stores the number in it, and the index counts it so (0xFF,
// the mark of a free slot, names no pin and never comes here). NULL when
// all are taken.
static iot_pin_cfg_v1_t *find_pin_slot(compile_state_t *st, uint8_t gpio)
{
    iot_board_info_v1_t *rc = st->tool->rc.rc_ptr;
    uint8_t i = st->slot_of_gpio[gpio];
    if (i == FREE_PIN) {
        if (st->free_slot == RC_PIN_MAX) {
            compile_fail_at(st, first_word(st->at.piece), "not enough structural space, line:%d",
                            st->tool->line_num);
            return NULL;
        }
        i = st->free_slot++;
        st->slot_of_gpio[gpio] = i;
    }
    st->tool->rc.pin_idx = i;
    if (st->trace)
        trace_region(st->trace, rc, offsetof(iot_board_info_v1_t, pin) + sizeof rc->pin[0] * i,
                     sizeof rc->pin[i]);
    return &rc->pin[i];
}

static uint8_t set_peripheral_allot(compile_state_t *st, uint8_t category, uint8_t number,
                                    uint8_t core, uint8_t purpose)
{
    iot_board_info_v1_t *rc = st->tool->rc.rc_ptr;
    if (category == CATEGORY_GPIO) {
        iot_pin_cfg_v1_t *pin = find_pin_slot(st, number);
        if (!pin)
            return 1;
        // Re-allotting a pin inherited from the base drops its old routing.
        image_allot_pin(pin, number, core, purpose, rc->hdr.mode != 0);
    } else if (oem_category_map[category].entries != 0) {
        iot_peripheral_cfg_v1_t *entry =
            const_cast<iot_peripheral_cfg_v1_t *>(resource_entry(rc, category, number));
        if (st->trace)
            trace_region(st->trace, rc, (size_t)((const uint8_t *)entry - (const uint8_t *)rc),
                         sizeof *entry);
        entry->core = core;
        entry->purpose = purpose;
    }
    return 0;
}

static uint8_t set_gpio_matrix_signal(compile_state_t *st, uint8_t category, uint8_t number,
                                      const char *str, uint8_t gpio, uint8_t core);

static bool is_decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

static uint8_t set_allotment_line(compile_state_t *st, uint8_t category, char *const tokens[3])
{
    if (!has_value(st, tokens[1]) || !has_value(st, tokens[2]))
        return 1;
    uint8_t number = (uint8_t)decimal_value(tokens[0]);
    uint8_t core = (uint8_t)decimal_value(tokens[1]);
    uint8_t purpose = (uint8_t)decimal_value(tokens[2]);
    if (rc_quantity_boundary_check(st, category, number, tokens[0]) != 0 ||
        set_peripheral_allot(st, category, number, core, purpose) != 0)
        return 1;
    st->tool->rc.device_last = number;
    st->tool->rc.core_last = core;
    return 0;
}

static uint8_t set_pin_line(compile_state_t *st, uint8_t category, char *const tokens[3])
{
    oem_tool_info_t *tool = st->tool;
    if (!has_value(st, tokens[1]))
        return 1;
    uint8_t gpio = (uint8_t)decimal_value(tokens[1]);
    // 0xFF marks a free slot in the image; it can never name a pin.
    if (gpio == FREE_PIN)
        return compile_fail_at(st, tokens[1], "gpio number error, line:%d", tool->line_num);
    if (set_gpio_matrix_signal(st, category, tool->rc.device_last, tokens[0], gpio,
                               tool->rc.core_last) != 0)
        return compile_fail_at(st, tokens[0], "signal info error, line:%d", tool->line_num);
    return 0;
}

static uint8_t apply_detail_tokens(compile_state_t *st, char *const tokens[3],
                                   uint8_t category);

static uint8_t get_detail_info(compile_state_t *st, compile_line_t *line, uint8_t category)
{
    char *const tokens[3] = {line_word(line, 0), line_word(line, 1), line_word(line, 2)};
    return apply_detail_tokens(st, tokens, category);
}

static uint8_t apply_detail_tokens(compile_state_t *st, char *const tokens[3], uint8_t category)
{
    if (category == CATEGORY_GENERAL)
        return set_general_key(st, tokens[0], tokens[1]);
    if (category == CATEGORY_RC_HDR)
        return set_rc_hdr_key(st, tokens[0], tokens[1]);
    if (!st->tool->rc.rc_ptr)
        return compile_fail_at(st, tokens[0], "no resource table for this line, line:%d",
                               st->tool->line_num);
    if (is_decimal_digit(tokens[0][0]))
        return set_allotment_line(st, category, tokens);
    return set_pin_line(st, category, tokens);
}

/* ------------------------------------------------------- signal mapping */

// The first word that matches decides: a word of another category names
// no signal. A prefixed word replaces the device number with its own.
static uint8_t signal_type_of_word(compile_state_t *st, uint8_t category, const char *str,
                                   uint8_t *number)
{
    uint8_t word_category = CATEGORY_MAX;
    uint8_t type = resource_signal_of_word(str, &word_category);
    if (type == SIGNAL_MAX || word_category != category)
        return SIGNAL_MAX;
    const signal_map_t *w = &oem_signal_map[type];
    if (w->prefixed) {
        *number = (uint8_t)decimal_value(str + iot_strlen(w->word));
        if (rc_quantity_boundary_check(st, category, *number, str) != 0)
            return SIGNAL_MAX;
    }
    return type;
}

static uint8_t get_matrix_signal_inid(uint8_t sig_type, uint8_t number)
{
    return resource_signal_inid(sig_type, number);
}

static uint8_t get_matrix_signal_outid(uint8_t sig_type, uint8_t number)
{
    return resource_signal_outid(sig_type, number);
}

static uint8_t gpio_func_sel(uint8_t)
{
    return 0;
}

// The core is not stored: pin slots get their core only from gpio
// allotment lines (or from the base table).
static uint8_t set_gpio_matrix_signal(compile_state_t *st, uint8_t category, uint8_t number,
                                      const char *str, uint8_t gpio, [[maybe_unused]] uint8_t core)
{
    uint8_t func = gpio_func_sel(gpio);
    uint8_t sig_type = signal_type_of_word(st, category, str, &number);
    st->sig_type = sig_type;
    if (st->failed)
        return 1;
    if (sig_type == SIGNAL_MAX) {
        compile_fail_at(st, str, "signal type error, category:%s, signal str:%s\n",
                        g_category_string[category], str);
        note_closest_word(st, category, str);
        return 1;
    }
    uint8_t outid = get_matrix_signal_outid(sig_type, number);
    uint8_t inid = get_matrix_signal_inid(sig_type, number);

    iot_pin_cfg_v1_t *pin = find_pin_slot(st, gpio);
    if (!pin)
        return 1;
    // The function is the one gpio_func_sel() gives, 0 for every GPIO.
    static_assert(NO_MATRIX_SIGNAL == IMAGE_FREE, "no matrix number is the free byte");
    image_route_pin(pin, gpio, inid, outid);
    pin->func = func;
    return 0;
}

/* ----------------------------------------------------------------- merge */

// What the merge appends to data within its limit stays within the buffer.
static_assert(DIFF_DATA_LEN_MAX + RC_LEN <= DIFF_DATA_BUF_SIZE &&
                  DIFF_DATA_LEN_MAX + RC_HDR_LEN + IMAGE_DIFF_MAX <= DIFF_DATA_BUF_SIZE,
              "room for one more table");

static void append_to_buffer(oem_tool_info_t *tool, const void *data, uint16_t len)
{
    memcpy(tool->buf.buf + tool->buf.len_total, data, len);
    tool->buf.len_total = (uint16_t)(tool->buf.len_total + len);
}

// Appends rc's header and its diff records against rc_d. The buffer has
// room: the data so far is within its limit, and one table adds at most a
// header and IMAGE_DIFF_MAX bytes.
static uint8_t genereate_diff_content(oem_tool_info_t *tool, iot_board_info_v1_t *rc,
                                      iot_board_info_v1_t *rc_d)
{
    append_to_buffer(tool, rc, RC_HDR_LEN);
    uint32_t len = image_encode_diff(rc, rc_d, tool->buf.buf + tool->buf.len_total);
    tool->buf.len_total = (uint16_t)(tool->buf.len_total + len);
    return 0;
}

// The chain walk rebuilds a differential table on its base by one rule, a
// device by another; both must see the same body. The base's index, or -1
// with the error recorded.
// Where a table names its base: its d_hw_ver value, else its rc_hdr line.
static const source_place_t *base_place(const compile_state_t *st, int index)
{
    const table_places_t *p = &st->places[index];
    return p->base.line ? &p->base : &p->rc_hdr;
}

static int find_unambiguous_base(compile_state_t *st, const iot_board_info_v1_t *rc, int index)
{
    oem_tool_info_t *tool = st->tool;
    uint32_t version = rc->hdr.diff_hw_ver;
    uint32_t versions[OEM_RC_LIST_MAX];
    list_versions(tool, index, versions);
    int first = image_walk_base(versions, index, version);
    if (first < 0) {
        compile_fail_place(st, base_place(st, index), "diff hw version(0x%08x) not match\n",
                           version);
        note_versions_so_far(st, index, base_place(st, index)->line);
        return -1;
    }
    int nearest = image_device_base(versions, index, version);
    if (memcmp(table_bytes(tool->rc_list[first]) + RC_HDR_LEN,
               table_bytes(tool->rc_list[nearest]) + RC_HDR_LEN, RC_BODY_LEN) != 0) {
        compile_fail_place(st, base_place(st, index), "diff hw version(0x%08x) is ambiguous\n",
                           version);
        return -1;
    }
    return first;
}

static uint8_t rc_data_merge(compile_state_t *st)
{
    oem_tool_info_t *tool = st->tool;
    if (tool->rc_cnt == 0)
        return compile_fail_place(st, NULL, "no resource table defined");
    if (tool->rc_list[0]->hdr.mode != 0) {
        const table_places_t *first = &st->places[0];
        const source_place_t *place = first->mode.line ? &first->mode : &first->rc_hdr;
        compile_fail_place(st, place, "first resource table must be full");
        compile_note(st, place->line, "the first table of a board must be stored whole (mode 0)");
        st->error->table = 0;
        return 1;
    }

    for (uint8_t index = 0; index < tool->rc_cnt; index++) {
        iot_board_info_v1_t *rc = tool->rc_list[index];
        uint16_t buf_index_last = tool->buf.len_total;
        uint16_t length = RC_FULL_LENGTH;
        if (rc->hdr.mode == 0) {
            if (index != 0)
                append_to_buffer(tool, rc, RC_LEN);
        } else {
            int diff_index = find_unambiguous_base(st, rc, index);
            if (diff_index < 0) {
                st->error->table = index;
                return 1;
            }
            genereate_diff_content(tool, rc, tool->rc_list[diff_index]);
            length = (uint16_t)(tool->buf.len_total - buf_index_last - RC_HDR_LEN);
        }
        if (tool->buf.len_total > DIFF_DATA_LEN_MAX) {
            compile_fail_place(st, &st->places[index].rc_hdr,
                               "diff data length exceeded the limit\n");
            st->error->table = index;
            return 1;
        }
        image_seal_table(rc, length, index + 1 < tool->rc_cnt);
        // The header in the buffer was copied before it was sealed.
        if (index != 0)
            memcpy(tool->buf.buf + buf_index_last, &rc->hdr, RC_HDR_LEN);
    }
    st->cfg->board_cfg_v1 = *tool->rc_list[0];
    return 0;
}

/* ------------------------------------------------------ scratch compile */

// A compile in memory, with the checks' findings in `findings` unless it
// is NULL.
static bool compile_in_memory(const char *text, size_t len, uint8_t *image, uint32_t *image_len,
                              compile_error_t *error, check_findings_t *findings)
{
    // A tool state and block of its own, so that the run's stay untouched.
    oem_tool_info_t tool;
    iot_oem_cfg_t cfg;
    memset(&tool, 0, sizeof tool);
    memset(&cfg, 0, sizeof cfg);
    compile_state_t st;
    start_compile(&st, &tool, &cfg, error);
    if (findings)
        st.trace = trace_start(text, len);
    line_reader_t reader = text_reader(text, len);
    bool ok = read_board_lines(&st, &reader) == 0 && rc_data_merge(&st) == 0;
    if (findings) {
        check_board(st.trace, tool.rc_list, tool.rc_cnt, ok, findings);
        trace_release(st.trace);
    }
    if (ok) {
        cfg.base_cfg.oem_crc = image_block_check(&cfg);
        memcpy(image, &cfg, BLOCK_LEN);
        memcpy(image + BLOCK_LEN, tool.buf.buf, tool.buf.len_total);
        *image_len = BLOCK_LEN + (uint32_t)tool.buf.len_total;
    }
    release_tables(&tool, NULL);
    return ok;
}

bool oem_compile_text(const char *text, size_t len, uint8_t *image, uint32_t *image_len,
                      compile_error_t *error)
{
    return compile_in_memory(text, len, image, image_len, error, NULL);
}

bool oem_compile_text_checked(const char *text, size_t len, uint8_t *image, uint32_t *image_len,
                              compile_error_t *error, check_findings_t *findings)
{
    return compile_in_memory(text, len, image, image_len, error, findings);
}

/* ---------------------------------------------------------------- writer */

[[noreturn]] static void die_write_error(int error)
{
    die("error write oem.bin: %s", strerror(error));
}

void save_database_hw(const char *filename)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    oemcfg.base_cfg.oem_crc = image_block_check(&oemcfg);
    int error_number = 0;
    if (image_file_write(name, &oemcfg, BLOCK_LEN, oem_tool.buf.buf, oem_tool.buf.len_total,
                         &error_number) != IMAGE_FILE_OK)
        die_write_error(error_number);
}

/* ------------------------------------------------------------ inspector */

// The image an inspection read becomes the run's: the block, its tables in
// the tool state's list as a walk that read them one by one would have left
// them, and the chain at the start of the buffer, where a build leaves it
// for a following --output=.
void oem_image_adopt_hw(const uint8_t *image, const image_chain_t *chain)
{
    // Whatever came before in the run is let go: the image replaces it.
    oem_tool_release();
    memcpy(&oemcfg, image, BLOCK_LEN);
    oem_tool.rc_list[0] = &oemcfg.board_cfg_v1;
    for (uint32_t i = 1; i < chain->count; i++) {
        iot_board_info_v1_t *copy = (iot_board_info_v1_t *)malloc(sizeof *copy);
        if (!copy)
            die("not enough memory");
        *copy = chain->table[i].rc;
        oem_tool.rc_list[i] = copy;
    }
    oem_tool.rc_cnt = (uint8_t)(chain->count - 1);
    uint16_t chain_len = (uint16_t)(chain->end - BLOCK_LEN);
    memcpy(oem_tool.buf.buf, image + BLOCK_LEN, chain_len);
    oem_tool.buf.len_total = chain_len;
}

void oem_bin_file_parse_versions_hw(const char *filename, const hw_ver_choice_t *choice)
{
    const char *name = filename ? filename : DEFAULT_IMAGE_NAME;
    out_buf_t *o = out_report();
    FILE *fp = inspect_file_open(name);
    report_print_opened(o, name);
    inspection_t *in = inspect_file_read(fp, name, choice);
    report_print(o, in);
    if (in->stage == INSPECT_DONE)
        oem_image_adopt_hw(in->image, &in->chain);
    inspect_file_finish(in, name);
}

void oem_bin_file_parse_hw(const char *filename)
{
    hw_ver_choice_t version_2 = {HW_VER_ONE, 2};
    oem_bin_file_parse_versions_hw(filename, &version_2);
}
