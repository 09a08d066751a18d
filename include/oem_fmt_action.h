// --fmt= and --fmt-check=: a board configuration file and its canonical
// layout (oem_fmt.h).
#ifndef OEM_FMT_ACTION_H
#define OEM_FMT_ACTION_H

// --fmt=: prints the file in the canonical layout on standard output.
void oem_fmt_hw(const char *filename);

// --fmt-check=: prints nothing when the file is in the canonical layout;
// else ends the run with status 1 and a message naming the first line the
// layout changes.
void oem_fmt_check_hw(const char *filename);

#endif
