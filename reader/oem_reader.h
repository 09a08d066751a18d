/* The firmware's reader of an oem bin file: checks the image, finds and
 * rebuilds the resource table of one hardware version, and reads pins and
 * peripheral owners out of it. C99, no heap, no global state, re-entrant;
 * it reads only image[0..size) and writes only the caller's table.
 *
 * Every function that can fail returns 0 (OEM_OK) or one of the negative
 * codes below; docs/reader.md tells which function returns which. */
#ifndef OEM_READER_H
#define OEM_READER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OEM_TABLE_SIZE 642u /* bytes of one complete resource table */
#define OEM_PIN_SLOTS 62u   /* pin slots of a table */
#define OEM_NONE 0xFFu      /* a free slot, an unowned instance, no matrix number */

enum {
    OEM_OK = 0,
    /* A null pointer where an image, a table or a result belongs. */
    OEM_ERR_ARGUMENT = -1,
    /* The image needs a byte at or past `size` that the format allows: the
     * block is shorter than 1031 bytes, or a table, header or record runs
     * past the end of what the caller passed. */
    OEM_ERR_TRUNCATED = -2,
    /* Block byte 0 is not the top byte of the CRC-32 of bytes 1..1030. */
    OEM_ERR_BLOCK_CHECK = -3,
    /* The 128th table says another one follows. */
    OEM_ERR_TOO_MANY_TABLES = -4,
    /* A table reaches past the bytes the format lets a reader see: file
     * offset 4096 for the chain walk, 3001 bytes after the block for
     * oem_find_table. */
    OEM_ERR_RANGE = -5,
    /* No earlier table has the diff_hw_ver of a differential table. */
    OEM_ERR_NO_BASE = -6,
    /* A differential table's length is above 642. */
    OEM_ERR_DIFF_LENGTH = -7,
    /* A diff record's head or data runs past its table's records, or its
     * offset + length exceeds 642. */
    OEM_ERR_RECORD = -8,
    /* A complete table does not match the CRC-32 in its header. */
    OEM_ERR_TABLE_CRC = -9,
    /* The chain ends before a table of the hardware version asked for. */
    OEM_ERR_NO_VERSION = -10,
    /* No such pin slot, instance or matrix number in the table. */
    OEM_ERR_NOT_FOUND = -11
};

/* What the configuration block says of the board. */
typedef struct {
    uint32_t module_type;
    uint16_t board_id;        /* 0..1023 */
    uint16_t vendor_id;       /* first character of the vendor code in the high byte */
    uint8_t resource_version; /* 0..63 */
} oem_identity_t;

typedef struct {
    uint8_t gpio;    /* OEM_NONE: a free slot */
    uint8_t core;
    uint8_t func;    /* function selector, 0 for a pin routed through the matrix */
    uint8_t inid;    /* matrix input number, OEM_NONE for none */
    uint8_t outid;   /* matrix output number, OEM_NONE for none */
    uint8_t purpose;
} oem_pin_t;

typedef struct {
    uint8_t core;    /* OEM_NONE: given to no core */
    uint8_t purpose;
} oem_instance_t;

/* The peripheral categories of a table, in table order. */
typedef enum {
    OEM_UART,
    OEM_PWM,
    OEM_ADC,
    OEM_LEDC,
    OEM_SPI,
    OEM_I2C,
    OEM_SPINLOCK,
    OEM_DMA,
    OEM_GPTIMER,
    OEM_MAILBOX,
    OEM_WDG,
    OEM_CATEGORIES
} oem_category_t;

typedef enum { OEM_MATRIX_INPUT, OEM_MATRIX_OUTPUT } oem_matrix_t;

/* The block's check byte, then the whole chain as the tool walks it (each
 * differential table on the first earlier table of its base version), then
 * every table's CRC-32, first table first. Bytes past 4096 are not read. */
int oem_check_image(const uint8_t *image, size_t size);

/* The table a board of `hw_version` uses: the first of that version in file
 * order, rebuilt on its bases (the nearest earlier table of the base
 * version after the block, else the block's table) into `table`. Reads the
 * block's table and at most 3001 bytes after the block. Does not check the
 * table's CRC-32: oem_check_table does. On an error `table` holds no
 * usable table. */
int oem_find_table(const uint8_t *image, size_t size, uint32_t hw_version,
                   uint8_t table[OEM_TABLE_SIZE]);

/* OEM_OK when the table's header holds the CRC-32 of its bytes 4..641. */
int oem_check_table(const uint8_t table[OEM_TABLE_SIZE]);

int oem_image_identity(const uint8_t *image, size_t size, oem_identity_t *identity);

/* The hardware version in a table's header. */
uint32_t oem_table_hw_version(const uint8_t table[OEM_TABLE_SIZE]);

/* Slot `slot` of the table; OEM_ERR_NOT_FOUND for a free slot or a slot
 * number of 62 or more. */
int oem_table_pin(const uint8_t table[OEM_TABLE_SIZE], unsigned slot, oem_pin_t *pin);

/* Instance `index` of a category: its core and purpose, as stored (core
 * OEM_NONE for an instance no core owns). */
int oem_table_instance(const uint8_t table[OEM_TABLE_SIZE], oem_category_t category,
                       unsigned index, oem_instance_t *instance);

/* The first used slot whose input (or output) matrix number is `number`:
 * its slot number, or OEM_ERR_NOT_FOUND. Used slots end at the first free
 * one; OEM_NONE never matches. */
int oem_table_signal_pin(const uint8_t table[OEM_TABLE_SIZE], oem_matrix_t direction,
                         unsigned number);

/* A short English text for a code of this header; "unknown error" for any
 * other value. */
const char *oem_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
