// Golden files: a documented output compared whole with the copy kept
// under tests/golden/. A run with OEM_TOOL_UPDATE_GOLDEN=1 in the
// environment writes the file instead of comparing, and says so; nothing
// else ever changes a golden file.
#ifndef GOLDEN_FILE_H
#define GOLDEN_FILE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace golden {

// The line of `text` that holds byte `at`, without its line feed, and its
// number from 1.
inline std::string line_at(const std::string &text, size_t at, size_t *number)
{
    size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1; // npos + 1 is 0
    size_t end = text.find('\n', start);
    *number = 1 + size_t(std::count(text.begin(), text.begin() + long(start), '\n'));
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Fails with the first line that differs, rather than two whole pages.
inline void expect_matches(const std::string &name, const std::string &actual)
{
    const std::string path = source_path("tests/golden/" + name);
    const char *update = std::getenv("OEM_TOOL_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
        std::ofstream(path, std::ios::binary) << actual;
        std::fprintf(stderr, "updated golden file %s\n", path.c_str());
        return;
    }
    const std::string expected = read_file(path);
    ASSERT_FALSE(expected.empty()) << "no golden file " << path;
    if (actual == expected)
        return;
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        at++;
    size_t line;
    std::string want = line_at(expected, at, &line), got = line_at(actual, at, &line);
    ADD_FAILURE() << name << " differs from the golden file at line " << line << " (byte "
                  << at << "; " << actual.size() << " bytes, the golden file "
                  << expected.size() << ")\n  golden: " << want << "\n  actual: " << got
                  << "\nIf the change is meant, run the test with OEM_TOOL_UPDATE_GOLDEN=1 "
                     "and review the diff.";
}

} // namespace golden

#endif
