// The image model: pure functions over the bytes of an oem bin file. They
// check the block, walk the resource chain and rebuild every table on its
// base, and rebuild the table of one hardware version as a device does.
// They print nothing, keep no state and never exit: each returns its
// result with an error value that carries what a message needs.
#ifndef OEM_IMAGE_H
#define OEM_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "iot_oem.h"

#define IMAGE_BUF_SIZE 4096   // bytes of a file the inspector reads
#define IMAGE_TAIL_MAX 3001   // bytes an image may carry after the block
#define IMAGE_TABLES_MAX 128  // tables in one chain, the block's included
#define IMAGE_BLOCK_LEN ((uint32_t)sizeof(iot_oem_cfg_t))
#define IMAGE_BLOCK_TABLE ((uint32_t)offsetof(iot_oem_cfg_t, board_cfg_v1))
#define IMAGE_HDR_LEN ((uint32_t)sizeof(iot_oem_rc_hdr_v1_t))
#define IMAGE_TABLE_LEN ((uint32_t)sizeof(iot_board_info_v1_t))
#define IMAGE_BODY_LEN (IMAGE_TABLE_LEN - IMAGE_HDR_LEN)
#define IMAGE_FREE 0xFF      // a byte nothing set: a free pin slot, an unnamed entry
#define IMAGE_PIN_SLOTS 62   // pin slots of a table
static_assert(sizeof(((iot_board_info_v1_t *)0)->pin) ==
                  IMAGE_PIN_SLOTS * sizeof(iot_pin_cfg_v1_t),
              "pin slots of a table");

// Every way an image can fail, once: its enumerator and the "kind" the
// JSON report names it by, with what the error value carries.
#define IMAGE_ERRORS(X)                                                            \
    X(IMAGE_OK, "")                                                                \
    X(IMAGE_BLOCK_CHECK, "block_check")         /* stored, computed: check byte */ \
    X(IMAGE_TOO_MANY_TABLES, "too_many_tables") /* more tables than the list */    \
    X(IMAGE_OUT_OF_RANGE, "out_of_range")       /* offset: the table's header */   \
    X(IMAGE_NO_BASE, "no_base")                 /* version: diff_hw_ver, table */  \
    X(IMAGE_DIFF_LENGTH, "diff_length")         /* length: the table's length */   \
    X(IMAGE_RECORD_RANGE, "record_range")       /* offset, length: record head */  \
    X(IMAGE_TABLE_CRC, "table_crc")             /* stored, computed: CRC-32 */     \
    X(IMAGE_NO_VERSION, "no_version")           /* version: no table has it */

#define IMAGE_ERROR_ENUMERATOR(id, kind) id,
typedef enum { IMAGE_ERRORS(IMAGE_ERROR_ENUMERATOR) IMAGE_ERROR_COUNT } image_error_code_t;
#undef IMAGE_ERROR_ENUMERATOR

// The kind of an error code.
extern const char *const image_error_kinds[IMAGE_ERROR_COUNT];

typedef struct _image_error_t {
    uint8_t code;
    int32_t table; // index in the chain of the table concerned, -1 for none
    uint32_t offset;
    uint32_t length;
    uint32_t version;
    uint32_t stored;
    uint32_t computed;
} image_error_t;

// The message of an error, as the inspector prints it.
void image_error_text(const image_error_t *e, char *text, size_t size);

// The check byte of a block: the top byte of the CRC-32 of bytes 1..1030.
uint8_t image_block_check(const iot_oem_cfg_t *block);
image_error_t image_check_block(const uint8_t *image);

// CRC-32 of a complete table over bytes 4..641, as its header stores it.
uint32_t image_table_crc(const iot_board_info_v1_t *rc);

// The body of `rc` as diff records against `base`, as the compiler stores
// a differential table: one record per run of differing bytes, runs less
// than four equal bytes apart joined (a record's head costs four). Writes
// at most IMAGE_DIFF_MAX bytes to `out` and returns how many it wrote.
#define IMAGE_DIFF_MAX (IMAGE_BODY_LEN + 4)
uint32_t image_encode_diff(const iot_board_info_v1_t *rc, const iot_board_info_v1_t *base,
                           uint8_t *out);

// The edits a board configuration's lines make to a table, for the
// compiler that makes them and the decompiler that writes lines for them.
// The slot a GPIO takes: the first that holds it, else the first free one
// (used slots are always slots 0 to k); NULL when all are taken.
iot_pin_cfg_v1_t *image_pin_slot(iot_board_info_v1_t *rc, uint8_t gpio);

// A gpio allotment on the slot of its GPIO: the GPIO, core and purpose;
// in a differential table it also drops the routing the slot inherited.
void image_allot_pin(iot_pin_cfg_v1_t *pin, uint8_t gpio, uint8_t core, uint8_t purpose,
                     bool differential);

// A pin line on the slot of its GPIO: the GPIO, function 0 and the matrix
// numbers the signal has (a direction it has none of keeps its number).
void image_route_pin(iot_pin_cfg_v1_t *pin, uint8_t gpio, uint8_t inid, uint8_t outid);

// Seals a table for the image: its length, whether another follows, and
// the CRC-32 of the result.
void image_seal_table(iot_board_info_v1_t *rc, uint16_t length, bool have_next);

// The base rules, over the hardware versions of a chain's tables. The walk
// (and the compiler) takes the first earlier table of the version; a device
// takes the nearest one after the block, else the block's own table.
int image_walk_base(const uint32_t *versions, int before, uint32_t version);
int image_device_base(const uint32_t *versions, int before, uint32_t version);

typedef struct _image_table_t {
    uint32_t offset;    // file offset of its header (202 for the block's)
    uint32_t stored;    // bytes it takes in the file
    int32_t base;       // chain index of its base, -1 for a table stored whole
    uint8_t whole;      // stored whole (mode 0); the block's table always is
    iot_board_info_v1_t rc; // complete, header as stored
    uint32_t crc;       // computed over the complete table
} image_table_t;

typedef struct _image_chain_t {
    uint32_t count; // tables read completely, the block's included
    // The table the walk stopped at, when it failed: its header offset and
    // whether its kind (whole or differences) was known.
    uint32_t failed_offset;
    uint8_t failed_kind_known;
    uint8_t failed_whole;
    uint32_t end; // file offset just past the last table read
    image_error_t error;
    image_table_t table[IMAGE_TABLES_MAX];
} image_chain_t;

// Walks the chain of the image in `image` (IMAGE_BUF_SIZE bytes, zero
// behind the file's end) from the block's table on, rebuilding every
// differential table on its base. Stops at the first table it cannot read.
void image_walk(const uint8_t *image, image_chain_t *chain);

// The first table whose CRC-32 fails, or -1.
int image_first_crc_error(const image_chain_t *chain);

typedef enum {
    VIEW_SEARCH = 0, // looking for the version
    VIEW_MATCHED,    // found, reading the bases
    VIEW_APPLYING,   // applying the records of the bases
    VIEW_DONE,
} image_view_stage_t;

typedef struct _image_view_t {
    uint32_t version;
    uint8_t stage;      // how far it got; with an error, where it stopped
    uint8_t position;   // the matched table counted from 1, the block's first
    uint8_t whole;      // the matched table is stored whole (or is the block's)
    uint8_t depth;      // differential tables applied
    uint8_t chain[256]; // their indices, the matched table first
    iot_board_info_v1_t rc; // the table rebuilt
    uint32_t crc;       // computed over rc
    image_error_t error;
} image_view_t;

// Rebuilds the table of one hardware version as a device of that version
// does: the first table of the version in file order, on its bases by the
// device's rule, from the image bytes alone (3001 bytes after the block).
void image_device_view(const uint8_t *image, uint32_t version, image_view_t *view);

#endif
