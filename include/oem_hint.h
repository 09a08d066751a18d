// Hints for a misspelt word: the closest of the words valid at its place.
#ifndef OEM_HINT_H
#define OEM_HINT_H

#include <stddef.h>

// "did you mean 'X'?" in `out` for the candidate closest to `word`, when
// one is close enough to be a slip; false (and `out` untouched) otherwise.
bool hint_closest(const char *word, const char *const *candidates, size_t count, char *out,
                  size_t size);

#endif
