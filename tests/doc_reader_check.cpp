// The C reader that docs/image-format.md gives firmware authors, taken out
// of the document as it stands when the test runs, compiled with the C
// compiler of the machine and run on the images of the bundled examples and
// of the test boards:
// every table it finds must be the one `oem_tool --parse=` prints, it must
// need exactly the bytes up to the end of that table, and it must refuse a
// table whose CRC-32 fails. Without a C compiler the test is skipped (exit
// status 77).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// The C compiler and the arguments that come with it: $CC, or else the
// first of cc, gcc and clang found on PATH. Empty when there is none.
std::vector<std::string> g_compiler;

std::string find_on_path(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

std::vector<std::string> find_c_compiler()
{
    std::vector<std::string> words;
    if (const char *cc = std::getenv("CC"); cc && *cc) {
        std::istringstream in(cc);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    if (!words.empty()) {
        words[0] = find_on_path(words[0]);
        return words[0].empty() ? std::vector<std::string>() : words;
    }
    for (const char *name : {"cc", "gcc", "clang"})
        if (std::string found = find_on_path(name); !found.empty())
            return {found};
    return {};
}

// The body of the first ```c block of a Markdown text; empty when none.
std::string c_code_block(const std::string &markdown)
{
    const std::string open = "\n```c\n", close = "\n```\n";
    size_t start = markdown.find(open);
    if (start == std::string::npos)
        return std::string();
    start += open.size();
    size_t end = markdown.find(close, start - 1);
    return end == std::string::npos ? std::string() : markdown.substr(start, end + 1 - start);
}

class ScratchDir {
  public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "oem_doc_reader.XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

struct BuiltReader {
    std::string program; // empty when it did not compile
    std::string log;     // what the compiler said
    bool sanitized = false;
};

// Compiles the document's code with the main() of doc_reader_main.c, once
// for all tests: with the address and undefined-behaviour sanitizers where
// the compiler has them, so that a read out of bounds ends the run.
const BuiltReader &built_reader()
{
    static ScratchDir dir;
    static const BuiltReader built = [] {
        BuiltReader r;
        std::string code = c_code_block(read_file(source_path("docs/image-format.md")));
        if (code.empty()) {
            r.log = "docs/image-format.md has no ```c code block";
            return r;
        }
        const std::string program = (dir.path() / "reader").string();
        const std::vector<std::string> strict = {"-std=c99", "-Wall", "-Wextra", "-pedantic",
                                                 "-Werror", "-I."};
        const std::vector<std::string> sanitizers = {"-fsanitize=address,undefined",
                                                     "-fno-sanitize-recover=all"};
        for (bool sanitized : {true, false}) {
            std::vector<std::string> args(g_compiler.begin() + 1, g_compiler.end());
            args.insert(args.end(), strict.begin(), strict.end());
            if (sanitized)
                args.insert(args.end(), sanitizers.begin(), sanitizers.end());
            args.insert(args.end(), {source_path("tests/doc_reader_main.c"), "-o", program});
            ToolRun cc = run_program(g_compiler[0], args, {{"image_format_reader.c", code}});
            r.log += cc.err + cc.out;
            if (cc.status == 0) {
                r.program = program;
                r.sanitized = sanitized;
                return r;
            }
        }
        return r;
    }();
    return built;
}

// The dump of table `index` in the walk part of a report.
std::string walk_dump(const std::string &report, size_t index)
{
    const std::string marker =
        "============= resource counter:" + std::to_string(index) + " =============\n";
    size_t start = report.find(marker);
    if (start == std::string::npos)
        return "(no dump of table " + std::to_string(index) + ")";
    start += marker.size();
    size_t end = report.find("=============", start);
    end = std::min(end, report.find("parse hw version:", start));
    return report.substr(start, end - start);
}

// The dump of the table the inspector rebuilt for hardware version 2.
std::string version_2_dump(const std::string &report)
{
    const std::string marker = "============= resource hw version:0x00000002 =============\n";
    size_t start = report.find(marker);
    return start == std::string::npos ? std::string("(no table of version 2)")
                                      : report.substr(start + marker.size());
}

std::string version_text(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

bool has_version_2(const std::vector<image::ChainTable> &chain)
{
    for (const image::ChainTable &t : chain)
        if (t.hw_version == 2)
            return true;
    return false;
}

struct Example {
    std::string name;
    std::string image;
    std::string report; // of oem_tool --parse=
    std::vector<image::ChainTable> chain;
    std::vector<uint32_t> versions; // each version of the chain once, and one it lacks
};

std::vector<Example> examples()
{
    std::vector<Example> out;
    std::vector<std::string> configs = source_configs("examples");
    EXPECT_FALSE(configs.empty()) << "no examples";
    for (const std::string &board : source_configs("tests/boards"))
        configs.push_back(board);
    for (const std::string &config : configs) {
        Example e;
        e.name = fs::path(config).filename().string();
        ToolRun built = run_oem_tool({"--input=board.cfg", "--output=oem.bin"},
                                     {{"board.cfg", read_file(config)}});
        EXPECT_EQ(built.status, 0) << e.name << ": " << built.err;
        if (!built.has_file("oem.bin"))
            continue;
        e.image = built.file("oem.bin");
        e.chain = image::read_chain(e.image);
        ToolRun parsed = run_oem_tool({"--parse=oem.bin"}, {{"oem.bin", e.image}});
        EXPECT_EQ(parsed.status, has_version_2(e.chain) ? 0 : 1) << e.name << ": " << parsed.err;
        e.report = parsed.out;
        std::set<uint32_t> seen;
        for (const image::ChainTable &t : e.chain)
            if (seen.insert(t.hw_version).second)
                e.versions.push_back(t.hw_version);
        uint32_t absent = 0x12345678;
        while (seen.count(absent))
            absent++;
        e.versions.push_back(absent);
        out.push_back(e);
    }
    return out;
}

// What the reader must print for `versions` on `e`'s image: the walk's dump
// of the first table of each version and the offset where that table ends,
// except for versions at or after table `refused_from`, which it must not
// find.
std::string expected_output(const Example &e, size_t refused_from)
{
    std::string out;
    for (uint32_t v : e.versions) {
        size_t index = 0;
        while (index < e.chain.size() && e.chain[index].hw_version != v)
            index++;
        if (index >= std::min(e.chain.size(), refused_from)) {
            out += "version " + version_text(v) + ": none\n";
            continue;
        }
        size_t end = index == 0 ? image::kBlockLen : e.chain[index].end();
        out += "version " + version_text(v) + ":\n" + walk_dump(e.report, index) +
               "shortest image: " + std::to_string(end) + "\n";
    }
    return out;
}

ToolRun run_reader(const std::string &img, const std::vector<uint32_t> &versions)
{
    std::vector<std::string> args = {"oem.bin"};
    for (uint32_t v : versions)
        args.push_back(version_text(v));
    return run_program(built_reader().program, args, {{"oem.bin", img}});
}

TEST(DocumentedReader, CompilesWithoutWarnings)
{
    const BuiltReader &r = built_reader();
    EXPECT_FALSE(r.program.empty()) << "the C code of docs/image-format.md does not compile:\n"
                                    << r.log;
    std::printf("compiled with %s\n", r.sanitized ? "-fsanitize=address,undefined"
                                                   : "no sanitizers (the compiler has none)");
}

TEST(DocumentedReader, FindsTheTablesTheInspectorPrints)
{
    ASSERT_FALSE(built_reader().program.empty()) << built_reader().log;
    for (const Example &e : examples()) {
        SCOPED_TRACE(e.name);
        ToolRun run = run_reader(e.image, e.versions);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected_output(e, e.chain.size()));

        // As the document says: version 2 is the table the inspector
        // rebuilds for a device of that version.
        if (has_version_2(e.chain)) {
            std::string v2 = "version 0x00000002:\n" + version_2_dump(e.report);
            EXPECT_NE(run.out.find(v2), std::string::npos) << v2;
        }
    }
}

// A changed last byte breaks the last table's CRC-32 (or, for an image that
// is the block alone, the check byte): the reader refuses that table and
// every version it would find from there on, as the inspector fails there.
TEST(DocumentedReader, RefusesATableWhoseCheckFails)
{
    ASSERT_FALSE(built_reader().program.empty()) << built_reader().log;
    for (const Example &e : examples()) {
        SCOPED_TRACE(e.name);
        std::string broken = e.image;
        broken.back() = char(broken.back() ^ 0x01);
        EXPECT_EQ(run_oem_tool({"--parse=oem.bin"}, {{"oem.bin", broken}}).status, 1);

        ToolRun run = run_reader(broken, e.versions);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        size_t refused_from = e.chain.size() == 1 ? 0 : e.chain.size() - 1;
        EXPECT_EQ(run.out, expected_output(e, refused_from));
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    g_compiler = find_c_compiler();
    if (g_compiler.empty()) {
        const char *cc = std::getenv("CC");
        if (cc && *cc)
            std::printf("doc_c_reader: skipped: the C compiler CC=%s is not there\n", cc);
        else
            std::printf("doc_c_reader: skipped: no C compiler (cc, gcc or clang) on PATH\n");
        return 77;
    }
    std::printf("doc_c_reader: C compiler %s\n", g_compiler[0].c_str());
    return RUN_ALL_TESTS();
}
