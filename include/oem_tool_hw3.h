// Backend entry points: compile a board configuration, write the oem bin
// file, inspect an oem bin file. A null file name stands for "oem.bin".
#ifndef OEM_TOOL_HW3_H
#define OEM_TOOL_HW3_H

#include <stdint.h>

#include "oem_image.h"
#include "oem_inspect.h"

void load_database_hw(const char *filename);
void save_database_hw(const char *filename);
void oem_bin_file_parse_hw(const char *filename);

// --parse= with a choice of versions; oem_bin_file_parse_hw() is version 2.
void oem_bin_file_parse_versions_hw(const char *filename, const hw_ver_choice_t *choice);

// Makes an inspected image (its first 4096 bytes and its walk) the run's
// image, as the inspection's walk leaves the tool state, so that a later
// --output= writes it.
void oem_image_adopt_hw(const uint8_t *image, const image_chain_t *chain);

// Frees every resource table the backend allocated and closes a file an
// interrupted action left open (used between fuzz inputs).
void oem_tool_release(void);

#endif
