// --chip=FILE: reads a chip profile for the checks of the run.
#ifndef OEM_CHIP_ACTION_H
#define OEM_CHIP_ACTION_H

// Reads the profile and makes it the one the checks use. A profile that
// cannot be read, or has an error, ends the run: its error is printed as a
// finding at its line, under the name chip-profile.
void chip_profile_load(const char *filename);

#endif
