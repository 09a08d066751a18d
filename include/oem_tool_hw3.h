// Backend entry points: compile a board configuration, write the oem bin
// file, inspect an oem bin file. A null file name stands for "oem.bin".
#ifndef OEM_TOOL_HW3_H
#define OEM_TOOL_HW3_H

#include <stdint.h>

#include "oem_image.h"

void load_database_hw(const char *filename);
void save_database_hw(const char *filename);
void oem_bin_file_parse_hw(const char *filename);

// Which hardware versions an inspection rebuilds as a device would: one
// version, every distinct version of the chain, or none.
typedef enum { HW_VER_ONE = 0, HW_VER_ALL, HW_VER_NONE } hw_ver_kind_t;

typedef struct _hw_ver_choice_t {
    uint8_t kind;
    uint32_t version; // for HW_VER_ONE
} hw_ver_choice_t;

// --parse= with a choice of versions; oem_bin_file_parse_hw() is version 2.
void oem_bin_file_parse_versions_hw(const char *filename, const hw_ver_choice_t *choice);

// Opens and reads an image as an inspection does (the open's failure ends
// the run with the inspection's message) and checks nothing: the image's
// first 4096 bytes, zero behind the file's end, and the file's size (4097
// for any longer file). oem_image_keep_hw() then leaves the tool state as
// the walk of `chain` does, so that a later --output= writes the image.
const uint8_t *oem_image_load_hw(const char *filename, uint32_t *file_size);
void oem_image_keep_hw(const image_chain_t *chain);

// Reads and verifies an image as an inspection does up to the end of the
// walk (block check, chain, every table's CRC-32), printing nothing and
// ending the run with the inspection's message when a check fails. Leaves
// the tool state as the walk does; gives the chain, the image's first
// 4096 bytes and the file's size (4097 for any longer file).
const image_chain_t *oem_image_read_hw(const char *filename, const uint8_t **image,
                                       uint32_t *file_size);

// Frees every resource table the backend allocated and closes a file an
// interrupted action left open (used between fuzz inputs).
void oem_tool_release(void);

#endif
