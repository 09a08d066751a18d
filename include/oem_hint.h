// "Did you mean ...?": the valid word closest to a mistyped one.
#ifndef OEM_HINT_H
#define OEM_HINT_H

#include <stddef.h>
#include <stdint.h>

// The hint's words, around the word found.
#define HINT_DID_YOU_MEAN "did you mean '%s'?"

// Words longer than this are never close to anything.
#define HINT_WORD_MAX 32

// Damerau-Levenshtein distance (optimal string alignment: an insertion, a
// deletion, a substitution or a swap of two neighbours costs 1 each); -1
// when either word is longer than HINT_WORD_MAX.
int hint_distance(const char *a, const char *b);

// The candidate closest to `word`, copied into `out`, when it is close:
// at a distance of at most 1 for a word of up to four bytes, 2 for a
// longer one, and less than the word's length; or the same word in other
// letter case. Ties go to the
// earlier candidate. False, with `out` empty, when none is close.
bool hint_closest(const char *word, const char *const *candidates, size_t count, char *out,
                  size_t size);

// The words valid as the first word of a line: the category keywords for
// CATEGORY_MAX (a line in column 0), the keys of general or rc_hdr, the
// signal words of a peripheral. Returns how many went into `words`.
#define HINT_WORDS_MAX 32
size_t hint_valid_words(uint8_t category, const char **words);

#endif
