// Consistency checks, each with a name: what a board configuration asks
// for against what its image gets, and what an image holds against what a
// device can use. Off unless asked for; they never change a byte.
#ifndef OEM_CHECK_H
#define OEM_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "iot_oem.h"
#include "oem_compile.h"
#include "oem_image.h"

// Every check, once: its enumerator, its name and its severity. Errors: a
// line's intent is lost, or a device gets an unusable table; warnings: the
// image does what the lines say, but it looks like a slip. The checks of a
// configuration come first, those of an image from duplicate-gpio on; the
// checks against a chip profile, of both, from core-range on.
#define OEM_CHECKS(X)                                    \
    X(CHECK_SIGNAL_REPLACED, "signal-replaced", ERROR)   \
    X(CHECK_INPUT_FED_TWICE, "input-fed-twice", ERROR)   \
    X(CHECK_GPIO_RANGE, "gpio-range", ERROR)             \
    X(CHECK_NO_MATRIX_NUMBER, "no-matrix-number", ERROR) \
    X(CHECK_ALLOTTED_TWICE, "allotted-twice", ERROR)     \
    X(CHECK_HW_VER_TWICE, "hw-ver-twice", ERROR)         \
    X(CHECK_NO_HW_VER, "no-hw-ver", ERROR)               \
    X(CHECK_VALUE_CUT, "value-cut", ERROR)               \
    X(CHECK_UNKNOWN_KEY, "unknown-key", ERROR)           \
    X(CHECK_IGNORED_LINE, "ignored-line", ERROR)         \
    X(CHECK_FOREIGN_DEVICE, "foreign-device", ERROR)     \
    X(CHECK_NUL_BYTE, "nul-byte", ERROR)                 \
    X(CHECK_LONG_LINE, "long-line", ERROR)               \
    X(CHECK_UNOWNED_SIGNAL, "unowned-signal", WARNING)   \
    X(CHECK_INHERITED_UNOWNED, "inherited-unowned", WARNING) \
    X(CHECK_CORE_MISMATCH, "core-mismatch", WARNING)     \
    X(CHECK_SHARED_PIN, "shared-pin", WARNING)           \
    X(CHECK_OUTPUT_FAN_OUT, "output-fan-out", WARNING)   \
    X(CHECK_NO_CHANGE, "no-change", WARNING)             \
    X(CHECK_DEAD_LINE, "dead-line", WARNING)             \
    X(CHECK_NOT_STORED, "not-stored", WARNING)           \
    X(CHECK_MODE_MISSING, "mode-missing", WARNING)       \
    X(CHECK_KEY_TWICE, "key-twice", WARNING)             \
    X(CHECK_DUPLICATE_GPIO, "duplicate-gpio", ERROR)     \
    X(CHECK_MATRIX_RANGE, "matrix-range", ERROR)         \
    X(CHECK_FULL_LENGTH, "full-length", ERROR)           \
    X(CHECK_BASE_DISAGREE, "base-disagree", ERROR)       \
    X(CHECK_TRAILING_BYTES, "trailing-bytes", WARNING)   \
    X(CHECK_CORE_RANGE, "core-range", ERROR)             \
    X(CHECK_GPIO_ABSENT, "gpio-absent", ERROR)           \
    X(CHECK_INPUT_ONLY_OUTPUT, "input-only-output", ERROR) \
    X(CHECK_RESERVED_PIN, "reserved-pin", WARNING)       \
    X(CHECK_INSTANCE_ABSENT, "instance-absent", ERROR)

#define CHECK_ENUMERATOR(id, name, severity) id,
typedef enum { OEM_CHECKS(CHECK_ENUMERATOR) CHECK_COUNT } check_id_t;
#undef CHECK_ENUMERATOR

#define FIRST_IMAGE_CHECK CHECK_DUPLICATE_GPIO
#define FIRST_CHIP_CHECK CHECK_CORE_RANGE

typedef enum { SEVERITY_ERROR = 0, SEVERITY_WARNING } check_severity_t;

typedef struct _check_info_t {
    const char *name;
    uint8_t severity;
} check_info_t;

extern const check_info_t oem_checks[CHECK_COUNT];

/* --------------------------------------------------------------- options */

// --check, --check=LIST (check names, or "strict": warnings fail too) and
// --no-check=LIST; false for an argument that is none of them. An unknown
// name ends the run.
bool check_option(const char *arg);

// Whether an argument is one of those options.
bool is_check_option(const char *arg);

// Checks are on for the actions that follow.
bool checks_on(void);

// Every check off and no name turned off, as at the start of a run.
void checks_reset(void);

// The check is not turned off.
bool check_enabled(uint8_t check);

/* ------------------------------------------------------------- findings */

// One finding, as small as it can be: its text is made when it is printed,
// from these values and, for a board, from the configuration's own bytes.
typedef struct _check_finding_t {
    uint32_t line;      // the configuration line, 0 for an image finding
    uint32_t offset;    // board: file offset of the word it points at; image: of its table
    uint32_t length;    // board: bytes of that word, 0 for none
    uint32_t note_line; // the other line of a conflict, 0 for none
    uint32_t version;   // the hardware version of a table the message names
    int8_t table;       // the table it concerns, -1 for none
    uint8_t check;
    uint8_t value[6];   // the message's small numbers, laid out per check
} check_finding_t;

typedef struct _check_findings_t {
    check_finding_t *items;
    uint32_t count;
    uint32_t cap;
    const char *source; // the configuration the board findings point into
    size_t source_len;
} check_findings_t;

// The message of a finding ("GPIO 128 is above 127"), and its note: false
// when it has none. `out` of CHECK_TEXT_MAX bytes holds any of them.
#define CHECK_TEXT_MAX 320
void check_finding_message(const check_findings_t *findings, const check_finding_t *f, char *out,
                           size_t size);
bool check_finding_note(const check_findings_t *findings, const check_finding_t *f, char *out,
                        size_t size);

/* ---------------------------------------------------- compile provenance */

typedef enum { LINE_CATEGORY = 0, LINE_GENERAL, LINE_RC_HDR, LINE_ALLOT, LINE_PIN } trace_kind_t;

// What the checks of a whole board keep of each line the compiler read.
typedef struct _trace_line_t {
    uint32_t line;  // the line of the file
    uint32_t at;    // file offset of the text the compiler read as this line
    uint16_t owned; // bytes of its table whose last writer it is
    int8_t table;   // the table it wrote into, -1 for none
    uint8_t kind : 3;
    uint8_t tab_indent : 1;     // white space other than spaces before its first token
    uint8_t known_key : 1;      // general and rc_hdr lines: a key the section knows
    uint8_t cut : 1;            // a token is not wholly what its field takes
    uint8_t used_as_device : 1; // allotment: a later pin line took its device number
} trace_line_t;

#define TRACE_TOKENS COMPILE_LINE_WORDS

// The line being handled, with what its own checks need: they run when
// the next line starts, or when the board is done.
typedef struct _trace_current_t {
    uint32_t index;          // its trace_line_t's index plus one, 0 for none
    char *text;              // the line as the compiler reads it, tokens ending in NULs
    uint8_t kind;
    uint8_t category;
    int8_t table;
    uint8_t tab_indent;
    uint8_t tokens;          // tokens on the line
    int8_t key;              // general and rc_hdr lines: KEY_*, -1 for another key
    uint16_t token_at[TRACE_TOKENS]; // the first tokens, in `text`
    uint8_t cut_token;       // bit n: token n is not wholly what its field takes
    uint8_t number;          // allotment, prefixed word: the device number stored
    uint8_t gpio;            // pin line: the GPIO stored
    long long written_gpio;  // pin line: the GPIO as written
    uint8_t sig_type;        // pin line: SIGNAL_MAX for a word of no signal
    uint8_t device;          // pin line: the device number it used
    uint32_t device_line;    // pin line: the allotment that chose it
    uint8_t device_category;
    uint8_t before[6];       // the pin slot, or the entry, before the line
    uint32_t before_line[6]; // the lines that had written those bytes
    uint16_t region;         // the bytes of the table the line can change
    uint8_t region_len;
} trace_current_t;

// Lines are named by their index in the trace plus one, 0 for none; so is
// the writer of a byte. A byte a table copied from its base keeps the line
// there: a writer of another table marks a byte the table inherited.
typedef struct _trace_table_t {
    uint32_t rc_hdr_line, hw_ver_line, mode_line;
    uint32_t writer[sizeof(iot_board_info_v1_t)]; // the line that last changed each byte
} trace_table_t;

typedef struct _compile_trace_t {
    trace_line_t *lines;
    uint32_t count, cap;
    trace_current_t current;
    const char *source; // the configuration, whole, as the compiler holds it
    size_t source_len;
    size_t scanned;       // the lines before this offset were looked at for NULs and length
    uint32_t line_number; // the last of them
    size_t next_nul;      // the first NUL byte from the line last looked at, or the end
    uint32_t cuts_seen;   // the reader's cut pieces, as many as those lines hold
    check_findings_t findings; // those of single lines, as the lines are done
    trace_table_t *tables[IMAGE_TABLES_MAX]; // the tables opened so far, the trace's
    uint32_t key_first[4]; // general keys: the first line that gave each
    uint32_t key_owner[4]; // ... and the last line that changed its field
    uint32_t device_line;  // the allotment that set the device number
    uint8_t device_category;
    uint8_t before[16];     // the line's region of the table before it ran
    uint32_t key_before;    // a general key's field before the line
} compile_trace_t;

// `source` is the whole configuration, which the compiler keeps, unchanged,
// until the findings are printed. Files of 4 GiB and more are not checked.
compile_trace_t *trace_start(const char *source, size_t source_len);
void trace_release(compile_trace_t *t);

// A piece the reader gave as one line, and the compiler's split of it.
typedef struct _trace_piece_t {
    const compile_line_t *line;
    size_t at, end;       // file offsets of its first byte and of the byte after it
    uint32_t line_number; // the line of the file it lies in
    uint32_t cuts;        // pieces up to this one that the reader's limit ended
    bool ends_line;       // it ends in a line feed
} trace_piece_t;

// The compiler's hooks: a table opened; a line about to be handled, a
// piece (`detail` false for a category line); the line handled, with the
// signal type the compiler found for a pin line.
void trace_table_opened(compile_trace_t *t, int index);
void trace_line_begin(compile_trace_t *t, const trace_piece_t *piece, bool detail,
                      uint8_t category, int table, const iot_oem_cfg_t *cfg, uint8_t device_last);

// The bytes of the current table the line is about to write: a header, a
// pin slot or an entry, as they are before it.
void trace_region(compile_trace_t *t, const iot_board_info_v1_t *rc, size_t offset, size_t len);
void trace_line_end(compile_trace_t *t, const iot_board_info_v1_t *rc, const iot_oem_cfg_t *cfg,
                    int copied_base, uint8_t sig_type);

/* ----------------------------------------------------------- reporting */

// The checks of one line, the trace's current one, into t->findings.
void check_line(compile_trace_t *t);

// The checks of line `line` of the file, the bytes from `start` to `end`
// (its line feed, if `line_feed`, follows them): a NUL byte, its length.
void check_physical_line(compile_trace_t *t, uint32_t line, size_t start, size_t end,
                         bool line_feed);

// The last line's checks, and those of the file's lines after it when
// the compile was `complete`.
void trace_finish(compile_trace_t *t, bool complete);

// For the checks of other modules: a new finding; one at line `index` of
// the trace (its token k, -1 for the whole line), with a note at line
// `note_index` (0 for none); whether a line of table `table` wrote a byte
// whose writer is `writer`, not one of the base the table copied.
check_finding_t *add_finding(check_findings_t *out, uint8_t check);
check_finding_t *finding_at(compile_trace_t *t, check_findings_t *out, uint8_t check,
                            uint32_t index, int k, uint32_t note_index);
bool own_writer(const compile_trace_t *t, int table, uint32_t writer);

// The checks of a compiled board: `tables` complete and sealed. When the
// compile stopped at a fatal error (`complete` false) only the checks of
// single lines run, over the lines read. The trace's findings move to `out`.
void check_board(compile_trace_t *t, iot_board_info_v1_t *const *tables, int count,
                 bool complete, check_findings_t *out);

// The checks of an image: its first 4096 bytes, its size and its walk.
void check_image(const uint8_t *image, uint32_t file_size, const image_chain_t *chain,
                 check_findings_t *out);

// Prints findings on standard error in line order. A board's finding is
// "FILE:LINE:COLUMN: SEVERITY: MESSAGE [NAME]", the line of the file, a
// caret line under the word, and its note, "FILE:LINE: note: NOTE"; an
// image's "FILE: table N (hw 0xXXXXXXXX), offset O: SEVERITY: MESSAGE [NAME]".
void check_print(const char *file, const check_findings_t *findings);

// A compile error as a finding of the name `compile`, in the same form:
// `source_line` (`source_len` bytes, without its line feed) is the line
// it concerns, NULL for none.
void check_print_compile_error(const char *file, const char *source_line, size_t source_len,
                               const compile_error_t *e);

// The same for an error of another input, under the name `name`.
void check_print_error(const char *file, const char *source_line, size_t source_len,
                       const compile_error_t *e, const char *name);

// Lets the findings go and ends the run when they fail: one summary line,
// status 1.
void check_stop_if_failed(const char *file, check_findings_t *findings);

void check_findings_release(check_findings_t *findings);

// Whether findings stop the run: an error, or with strict a warning.
bool check_fails(const check_findings_t *findings);

#endif
