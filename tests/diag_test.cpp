// The pieces of a finding that are pure functions: the closest valid word
// for a hint, and the form of a compile error under --check.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oem_check.h"
#include "oem_hint.h"
#include "oem_resource_map.h"

namespace {

TEST(Hint, ClosestWordOnlyWhenClose)
{
    const std::vector<const char *> spi = {"clk", "cs", "mosi", "miso"};
    const std::vector<const char *> keys = {"hw_ver", "mode", "d_hw_ver"};
    const struct {
        const char *word;
        const std::vector<const char *> *candidates;
        const char *hint; // "" for none
    } cases[] = {
        {"mosl", &spi, "mosi"},     // one substitution
        {"zzzz", &spi, ""},         // nothing within reach
        {"msoi", &spi, "mosi"},     // two neighbours swapped cost one
        {"mso", &spi, "miso"},      // one insertion
        {"MOSI", &spi, "mosi"},     // letter case alone
        {"c", &spi, ""},            // one letter is never close
        {"xs", &spi, "cs"},         // a short word: one edit
        {"xy", &spi, ""},           // ... but not two
        {"hwvr", &keys, ""},        // four bytes: two edits are too many
        {"hw_vr", &keys, "hw_ver"}, // five: one is close
        {"d_hwver", &keys, "d_hw_ver"},
        {"dhw_vr", &keys, "hw_ver"}, // two edits from hw_ver, two from d_hw_ver: the first
        {"modeeee", &keys, ""},      // three
        {"hw_verxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", &keys, ""}, // too long to compare
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        char out[16];
        bool found = hint_closest(c.word, c.candidates->data(), c.candidates->size(), out, sizeof out);
        EXPECT_EQ(found, c.hint[0] != '\0');
        EXPECT_STREQ(out, c.hint);
    }
}

TEST(Hint, ACandidateThatDoesNotFitIsNoHint)
{
    const char *words[] = {"d_hw_ver"};
    char out[4];
    EXPECT_FALSE(hint_closest("d_hw_vr", words, 1, out, sizeof out));
    EXPECT_STREQ(out, "");
}

// The words valid at a place, as the hints of the compiler and of the
// checks take them: what the typos meet.
TEST(Hint, WordsValidAtEachPlace)
{
    const struct {
        const char *what;
        uint8_t category;
        const char *word, *hint;
    } cases[] = {
        {"a signal word of spi", CATEGORY_SPI, "mosl", "mosi"},
        {"a signal word of uart in capitals", CATEGORY_UART, "TX", "tx"},
        {"a word of another category is no candidate", CATEGORY_UART, "mosl", ""},
        {"a key of rc_hdr", CATEGORY_RC_HDR, "hw_vr", "hw_ver"},
        {"a key of general is no key of rc_hdr", CATEGORY_RC_HDR, "bdi", ""},
        {"a category keyword", CATEGORY_MAX, "urat", "uart"},
        {"nothing close", CATEGORY_MAX, "zzzz", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const char *words[HINT_WORDS_MAX];
        size_t n = hint_valid_words(c.category, words);
        char out[HINT_WORD_MAX + 1];
        hint_closest(c.word, words, n, out, sizeof out);
        EXPECT_STREQ(out, c.hint);
    }
}

// What a call writes to standard error.
template <typename F> std::string stderr_of(F call)
{
    fflush(stderr);
    FILE *capture = tmpfile();
    int saved = dup(fileno(stderr));
    dup2(fileno(capture), fileno(stderr));
    call();
    fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string text;
    rewind(capture);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, capture)) > 0)
        text.append(buf, n);
    fclose(capture);
    return text;
}

compile_error_t error_at(uint32_t line, uint32_t first, uint32_t last, const char *message,
                         uint32_t note_line, const char *note)
{
    compile_error_t e = {};
    e.line = line;
    e.table = -1;
    e.column_first = first;
    e.column_last = last;
    e.note_line = note_line;
    snprintf(e.message, sizeof e.message, "%s", message);
    snprintf(e.note, sizeof e.note, "%s", note);
    return e;
}

TEST(CompileFinding, PlaceLineCaretAndNote)
{
    const struct {
        const char *what;
        const char *file;
        const char *source; // NULL: no line
        compile_error_t e;
        const char *err;
    } cases[] = {
        {"a word under a tab, its hint on its line", "b.cfg", "\tmosl 10",
         error_at(8, 2, 5, "signal type error, category:spi, signal str:mosl\n", 0,
                  "did you mean 'mosi'?"),
         "b.cfg:8:2: error: signal type error, category:spi, signal str:mosl [compile]\n"
         "\tmosl 10\n"
         "\t^~~~\n"
         "b.cfg:8: note: did you mean 'mosi'?\n"},
        {"a note at another line", "b.cfg", "    d_hw_ver 0x12",
         error_at(9, 14, 17, "diff hw version not match, line:9", 2,
                  "the tables so far have hardware versions 0x10, 0x11"),
         "b.cfg:9:14: error: diff hw version not match, line:9 [compile]\n"
         "    d_hw_ver 0x12\n"
         "             ^~~~\n"
         "b.cfg:2: note: the tables so far have hardware versions 0x10, 0x11\n"},
        {"a line but no word", "b.cfg", "    mode 1",
         error_at(3, 0, 0, "first resource table must be full", 0, ""),
         "b.cfg:3: error: first resource table must be full [compile]\n"
         "    mode 1\n"},
        {"no line at all", "a\tb.cfg", NULL, error_at(0, 0, 0, "no resource table defined", 0, ""),
         "a\\tb.cfg: error: no resource table defined [compile]\n"},
        {"bytes shown as escapes widen the caret line; a tab in the message is escaped", "b.cfg",
         "\x01 \ttx 4\r", error_at(5, 4, 5, "signal type error, category:uart, signal str:\ttx\n", 0, ""),
         "b.cfg:5:4: error: signal type error, category:uart, signal str:\\ttx [compile]\n"
         "\\x01 \ttx 4\n"
         "     \t^~\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string err = stderr_of([&] {
            check_print_compile_error(c.file, c.source, c.source ? strlen(c.source) : 0, &c.e);
        });
        EXPECT_EQ(err, c.err);
    }
}

} // namespace
