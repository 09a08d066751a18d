// --diff=OLD,NEW: read both files (each an oem bin file, or a board
// configuration compiled in memory), inspect every hardware version of
// each and print what boards get differently, as text or as JSON.
#ifndef OEM_DIFF_ACTION_H
#define OEM_DIFF_ACTION_H

// The value of --diff=; the run's exit status: 0 when no board gets
// anything different, 1 when one does. A file that cannot be read,
// compiled or verified ends the run with its message and status 2.
int oem_diff_hw(const char *value, bool json);

#endif
