// Edit distance with adjacent transpositions, over short words.
#include "oem_hint.h"

#include <stdio.h>
#include <string.h>

#define HINT_WORD_MAX 32

// The optimal string alignment distance of two words of at most
// HINT_WORD_MAX bytes; HINT_WORD_MAX + 1 for longer ones.
static size_t edit_distance(const char *a, const char *b)
{
    size_t n = strlen(a), m = strlen(b);
    if (n > HINT_WORD_MAX || m > HINT_WORD_MAX)
        return HINT_WORD_MAX + 1;
    size_t d[HINT_WORD_MAX + 1][HINT_WORD_MAX + 1];
    for (size_t i = 0; i <= n; i++)
        d[i][0] = i;
    for (size_t j = 0; j <= m; j++)
        d[0][j] = j;
    for (size_t i = 1; i <= n; i++) {
        for (size_t j = 1; j <= m; j++) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            size_t best = d[i - 1][j - 1] + cost;
            if (d[i - 1][j] + 1 < best)
                best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best)
                best = d[i][j - 1] + 1;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
                d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    }
    return d[n][m];
}

// A slip is one edit in a short word, two in a longer one.
static size_t slip_limit(const char *word)
{
    return strlen(word) <= 4 ? 1 : 2;
}

bool hint_closest(const char *word, const char *const *candidates, size_t count, char *out,
                  size_t size)
{
    size_t best = slip_limit(word) + 1;
    const char *found = NULL;
    for (size_t i = 0; i < count; i++) {
        size_t d = edit_distance(word, candidates[i]);
        if (d < best && d > 0) {
            best = d;
            found = candidates[i];
        }
    }
    if (!found)
        return false;
    snprintf(out, size, "did you mean '%s'?", found);
    return true;
}
