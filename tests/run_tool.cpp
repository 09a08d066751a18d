#include "run_tool.h"

#include "oem_common.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

// The tests that call the backend in process (the compiler in memory, the
// formatter) need the block the driver defines for the program.
iot_oem_cfg_t oemcfg;

namespace fs = std::filesystem;

const std::string &ToolRun::file(const std::string &name) const
{
    static const std::string none;
    auto it = files.find(name);
    if (it == files.end()) {
        ADD_FAILURE() << "the run left no file named " << name;
        return none;
    }
    return it->second;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string source_path(const std::string &relative)
{
    return std::string(OEM_TOOL_SOURCE_DIR) + "/" + relative;
}

std::vector<std::string> source_configs(const std::string &relative_dir)
{
    std::vector<std::string> configs;
    fs::path dir = source_path(relative_dir);
    if (fs::is_directory(dir))
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() == ".cfg")
                configs.push_back(entry.path().string());
    std::sort(configs.begin(), configs.end());
    return configs;
}

ToolRun compile_board(const std::string &board)
{
    return run_oem_tool({"--input=board.cfg", "--output=oem.bin"}, {{"board.cfg", board}});
}

std::string compiled_image(const std::string &board)
{
    ToolRun run = compile_board(board);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    return run.has_file("oem.bin") ? run.file("oem.bin") : std::string();
}

void expect_refused(const ErrorCase &c)
{
    ToolRun run = compile_board(c.board);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.signal, 0) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_FALSE(run.has_file("oem.bin")) << c.what;
}

std::string hex(const std::string &bytes)
{
    std::string text;
    char cell[4];
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02x ", c);
        text += cell;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

static void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

static fs::path make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "oem_tool_test.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Far beyond what any run of the suite takes, sanitizers included.
constexpr unsigned kChildDeadlineSeconds = 120;

// Where the child's standard output and standard error go: to the files
// `out` and `err` unless a descriptor is given for one.
struct ChildStreams {
    int out = -1;
    int err = -1;
};

[[noreturn]] static void exec_child(const fs::path &work, const fs::path &out,
                                    const fs::path &err, ChildStreams given,
                                    const std::string &program,
                                    const std::vector<std::string> &args)
{
    int out_fd = given.out >= 0 ? given.out : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err_fd = given.err >= 0 ? given.err : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in_fd = open("/dev/null", O_RDONLY);
    if (out_fd < 0 || err_fd < 0 || in_fd < 0 || chdir(work.c_str()) != 0)
        _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // Only the three standard descriptors reach the program, so a test can
    // count on the rest of the descriptor table being free.
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd > 2)
            close(fd);
    // A program that never ends is a failure, not a stalled suite: the alarm
    // survives exec and ends it with SIGALRM.
    alarm(kChildDeadlineSeconds);
    // What a shell gives a program it starts, whatever the test process does.
    signal(SIGPIPE, SIG_DFL);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// How the child's standard streams are connected.
enum class Streams { files, stdout_unread, stdout_terminal, stderr_terminal };

// A pseudo-terminal in raw mode, so that its reader sees the bytes written
// to it as they are; `slave` is the terminal the child writes to.
struct Terminal {
    int master = -1;
    int slave = -1;
};

static Terminal open_terminal()
{
    Terminal t;
    t.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    t.slave = open(ptsname(t.master), O_RDWR | O_NOCTTY);
    termios mode;
    if (t.slave < 0 || tcgetattr(t.slave, &mode) != 0)
        throw std::runtime_error("no pseudo-terminal");
    cfmakeraw(&mode);
    tcsetattr(t.slave, TCSANOW, &mode);
    return t;
}

// Everything written to the terminal, up to the moment the last writer
// has closed it (the master then reads EIO).
static std::string read_terminal(int master)
{
    std::string bytes;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0)
            bytes.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return bytes;
}

static ToolRun run_in_temp_dir(const std::string &program, const std::vector<std::string> &args,
                               const FileMap &files, Streams streams)
{
    const bool stdout_unread = streams == Streams::stdout_unread;
    fs::path root = make_temp_dir();
    fs::path work = root / "work";
    fs::create_directory(work);
    for (const auto &[name, bytes] : files) {
        fs::create_directories((work / name).parent_path());
        write_file(work / name, bytes);
    }

    // A pipe without a reader: its read end is closed before the child starts.
    int out_pipe = -1;
    if (stdout_unread) {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        close(ends[0]);
        out_pipe = ends[1];
    }

    Terminal terminal;
    ChildStreams given;
    given.out = out_pipe;
    if (streams == Streams::stdout_terminal || streams == Streams::stderr_terminal) {
        terminal = open_terminal();
        (streams == Streams::stdout_terminal ? given.out : given.err) = terminal.slave;
    }

    ToolRun run;
    pid_t pid = fork();
    if (pid == 0) {
        if (terminal.master >= 0)
            close(terminal.master);
        exec_child(work, root / "stdout", root / "stderr", given, program, args);
    }
    if (out_pipe >= 0)
        close(out_pipe);
    std::string on_terminal;
    if (terminal.master >= 0) {
        close(terminal.slave);
        on_terminal = read_terminal(terminal.master);
        close(terminal.master);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        run.signal = WTERMSIG(wstatus);

    if (!stdout_unread)
        run.out = read_file((root / "stdout").string());
    run.err = read_file((root / "stderr").string());
    if (streams == Streams::stdout_terminal)
        run.out = on_terminal;
    if (streams == Streams::stderr_terminal)
        run.err = on_terminal;
    for (const auto &entry : fs::recursive_directory_iterator(work))
        if (entry.is_regular_file())
            run.files[fs::relative(entry.path(), work).string()] = read_file(entry.path().string());
    fs::remove_all(root);
    return run;
}

ToolRun run_program(const std::string &program, const std::vector<std::string> &args,
                    const FileMap &files)
{
    return run_in_temp_dir(program, args, files, Streams::files);
}

ToolRun run_oem_tool(const std::vector<std::string> &args, const FileMap &files)
{
    return run_program(OEM_TOOL_PATH, args, files);
}

ToolRun run_oem_tool_unread_stdout(const std::vector<std::string> &args, const FileMap &files)
{
    return run_in_temp_dir(OEM_TOOL_PATH, args, files, Streams::stdout_unread);
}

ToolRun run_oem_tool_on_terminal(TerminalStream stream, const std::vector<std::string> &args,
                                 const FileMap &files)
{
    return run_in_temp_dir(OEM_TOOL_PATH, args, files,
                           stream == TerminalStream::out ? Streams::stdout_terminal
                                                         : Streams::stderr_terminal);
}
