// Runs a program as a child process in a fresh temporary directory and
// reports what a user would see: exit status, standard output, standard
// error and the files the directory holds afterwards.
#ifndef RUN_TOOL_H
#define RUN_TOOL_H

#include <map>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;        // exit status, or -1 when ended by a signal
    int signal = 0;         // the signal that ended it, 0 for a normal exit
    std::string out;        // standard output
    std::string err;        // standard error
    std::map<std::string, std::string> files; // name -> contents, after the run

    // Contents of a file the run left behind; fails the test if missing.
    const std::string &file(const std::string &name) const;
    bool has_file(const std::string &name) const { return files.count(name) != 0; }
};

using FileMap = std::map<std::string, std::string>;

// Runs the built oem_tool with `args` in a new directory that first holds
// `files` (name -> contents). Relative names in args refer to that directory.
ToolRun run_oem_tool(const std::vector<std::string> &args, const FileMap &files = {});

// The same with standard output a pipe whose reader has gone before the
// program starts: a write to it fails, or raises SIGPIPE. `out` stays empty.
ToolRun run_oem_tool_unread_stdout(const std::vector<std::string> &args,
                                   const FileMap &files = {});

// The same with one of standard output and standard error a terminal (a
// pseudo-terminal in raw mode); the other goes to a file as usual.
enum class TerminalStream { out, err };
ToolRun run_oem_tool_on_terminal(TerminalStream stream, const std::vector<std::string> &args,
                                 const FileMap &files = {});

// The same for any program.
ToolRun run_program(const std::string &program, const std::vector<std::string> &args,
                    const FileMap &files = {});

// The bytes of a file, or of a file of the source tree.
std::string read_file(const std::string &path);
std::string source_path(const std::string &relative);

// The *.cfg files of a directory of the source tree, sorted by name.
std::vector<std::string> source_configs(const std::string &relative_dir);

// Compiles a board configuration: --input=board.cfg --output=oem.bin.
ToolRun compile_board(const std::string &board);

// The image of a board that must compile cleanly (no output, no message,
// status 0); empty when it did not.
std::string compiled_image(const std::string &board);

// A board configuration the compiler must refuse, and its message.
struct ErrorCase {
    const char *what;
    std::string board;
    std::string err;
};

// The compile ends with status 1 and exactly c.err on standard error,
// prints nothing and writes no image.
void expect_refused(const ErrorCase &c);

// Renders bytes as "xx xx xx" for readable failure messages.
std::string hex(const std::string &bytes);

#endif
