// Backend entry points: compile a board configuration, write the oem bin
// file, inspect an oem bin file. A null file name stands for "oem.bin".
#ifndef OEM_TOOL_HW3_H
#define OEM_TOOL_HW3_H

void load_database_hw(const char *filename);
void save_database_hw(const char *filename);
void oem_bin_file_parse_hw(const char *filename);

// Frees every resource table the backend allocated and closes a file an
// interrupted action left open (used between fuzz inputs).
void oem_tool_release(void);

#endif
