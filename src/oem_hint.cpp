// Hints for mistyped words: how far a word is from each valid one.
#include "oem_hint.h"

#include <string.h>

#include "oem_resource_map.h"

static_assert(CATEGORY_COUNT <= HINT_WORDS_MAX && SIGNAL_COUNT <= HINT_WORDS_MAX,
              "room for every word of one place");

static char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool same_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

static int smallest(int a, int b, int c)
{
    int m = a < b ? a : b;
    return m < c ? m : c;
}

int hint_distance(const char *a, const char *b)
{
    size_t n = strlen(a), m = strlen(b);
    if (n > HINT_WORD_MAX || m > HINT_WORD_MAX)
        return -1;
    // d[i][j]: the distance between the first i bytes of a and j of b.
    int d[HINT_WORD_MAX + 1][HINT_WORD_MAX + 1];
    for (size_t i = 0; i <= n; i++)
        d[i][0] = (int)i;
    for (size_t j = 0; j <= m; j++)
        d[0][j] = (int)j;
    for (size_t i = 1; i <= n; i++) {
        for (size_t j = 1; j <= m; j++) {
            int cost = a[i - 1] != b[j - 1];
            d[i][j] = smallest(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
                d[i - 2][j - 2] + 1 < d[i][j])
                d[i][j] = d[i - 2][j - 2] + 1;
        }
    }
    return d[n][m];
}

// The largest distance a hint may bridge for a word of `len` bytes: never
// all of it, or any one letter would be close to every short word.
static int closeness(size_t len)
{
    int most = len <= 4 ? 1 : 2;
    return (int)len - 1 < most ? (int)len - 1 : most;
}

bool hint_closest(const char *word, const char *const *candidates, size_t count, char *out,
                  size_t size)
{
    out[0] = '\0';
    int best = closeness(strlen(word)) + 1;
    const char *found = NULL;
    for (size_t i = 0; i < count && best > 0; i++) {
        int d = same_ignoring_case(word, candidates[i]) ? 0 : hint_distance(word, candidates[i]);
        if (d >= 0 && d < best) {
            best = d;
            found = candidates[i];
        }
    }
    if (!found || strlen(found) >= size)
        return false;
    memcpy(out, found, strlen(found) + 1);
    return true;
}

size_t hint_valid_words(uint8_t category, const char **words)
{
    size_t n = 0;
    if (category >= CATEGORY_COUNT) {
        for (int c = 0; c < CATEGORY_COUNT; c++)
            words[n++] = oem_category_map[c].keyword;
    } else if (category == CATEGORY_GENERAL || category == CATEGORY_RC_HDR) {
        for (int k = 0; k < KEY_COUNT; k++)
            if (oem_key_map[k].category == category)
                words[n++] = oem_key_map[k].word;
    } else {
        for (int s = 0; s < SIGNAL_COUNT; s++)
            if (oem_signal_map[s].category == category)
                words[n++] = oem_signal_map[s].word;
    }
    return n;
}
