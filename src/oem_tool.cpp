// Command-line driver: takes the arguments from left to right and runs each
// action to completion before looking at the next one.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "oem_actions.h"
#include "oem_check.h"
#include "oem_chip_action.h"
#include "oem_common.h"
#include "oem_diff_action.h"
#include "oem_escape.h"
#include "oem_fmt_action.h"
#include "oem_lsp.h"
#include "oem_options.h"
#include "oem_pin_table_action.h"
#include "oem_out.h"
#include "oem_tool_hw3.h"
#include "oem_version.h"

iot_oem_cfg_t oemcfg;

[[noreturn]] static void usage(void)
{
    die("usage: oem_tool --input=INPUT --output=OUTPUT --parse=BINFILE\n"
        "Generate or parse oem bin based board's configure.\n"
        "Options:\n"
        "  --input=INPUT  board configure.\n"
        "  --output=OUTPUT oem bin file.\n"
        "  --parse=BINFILE oem bin file.\n\n");
}

// A reader of standard output that has gone away makes the final flush
// fail quietly instead of killing the process. Windows has no such signal.
static void ignore_broken_pipe(void)
{
#ifdef SIGPIPE
    signal(SIGPIPE, SIG_IGN);
#endif
}

// The standard streams carry bytes as they are: on Windows the C library
// would otherwise turn each line feed into CR LF and stop reading at 0x1A.
static void use_binary_streams(void)
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

// Bytes from files reach a terminal escaped; whether a stream is one is
// decided once, before anything is printed.
static void note_terminal_streams(void)
{
#ifdef _WIN32
    set_terminal_streams(_isatty(1) != 0, _isatty(2) != 0);
#else
    set_terminal_streams(isatty(1) != 0, isatty(2) != 0);
#endif
}

// A file size limit makes a write fail instead of ending the process, so
// that the run can say which write failed.
static void report_file_size_limit(void)
{
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);
#endif
}

// Hands what the report holds to standard output. A write that fails ends
// the run with status 1, unless the reader has gone away: that one ends
// nothing, as ever.
static void flush_report(void)
{
    out_buf_t *report = out_report();
    out_flush(report);
    if (report->error != 0 && report->error != EPIPE)
        die("error writing standard output: %s", strerror(report->error));
}

// The last of the report, out of the C library's buffer too, so that a
// failure to write it is seen; a reader that has gone away makes it fail
// quietly instead of killing the process.
static void finish_report(void)
{
    ignore_broken_pipe();
    flush_report();
    if (fflush(stdout) != 0 && errno != EPIPE)
        die("error writing standard output: %s", strerror(errno));
}

// Ends the run with `status` once what is printed is out.
[[noreturn]] static void finish_run_here(int status)
{
    finish_report();
    exit(status);
}

// Every option, one line each, and three examples; on standard output,
// and the run ends there with status 0.
[[noreturn]] static void help(void)
{
    out_text(out_report(),
             "usage: oem_tool [OPTION]...\n"
             "Generate or parse oem bin based board's configure.\n"
             "Options run from left to right, each to completion before the next:\n"
             "  --input=FILE      compile a board configuration file\n"
             "  --output=FILE     write the oem bin file of what was compiled or read\n"
             "  --parse=FILE      verify an oem bin file and print its report\n"
             "  --decompile=FILE  print the board configuration of an oem bin file\n"
             "  --json=FILE       verify an oem bin file and print it as JSON\n"
             "  --pinmap=FILE     verify an oem bin file and print its pin map as HTML\n"
             "  --csv=FILE        verify an oem bin file and print its pins as CSV\n"
             "  --markdown=FILE   verify an oem bin file and print its pins as Markdown\n"
             "  --diff=OLD,NEW    compare what boards get from two images or configurations\n"
             "  --json            make a later --diff= print JSON\n"
             "  --hw-ver=V        versions later reports rebuild: a number, all or none\n"
             "  --force           let later --decompile= print what lines can write\n"
             "  --fmt=FILE        print a board configuration in the canonical layout\n"
             "  --fmt-check=FILE  fail unless a board configuration is in that layout\n"
             "  --check[=LIST]    check every board and image of the run; LIST: names, strict\n"
             "  --no-check=LIST   turn the named checks off\n"
             "  --chip=FILE       check against the chip profile FILE too\n"
             "  --lsp             serve the Language Server Protocol on stdin and stdout\n"
             "  --help, -h        print this help and stop\n"
             "  --version         print the version and stop\n"
             "Examples:\n"
             "  oem_tool --check --input=board.cfg --output=board.bin\n"
             "  oem_tool --hw-ver=0x11 --parse=board.bin\n"
             "  oem_tool --decompile=board.bin >board.cfg; (edit board.cfg);\n"
             "    oem_tool --input=board.cfg --output=board.bin\n");
    finish_run_here(0);
}

[[noreturn]] static void version(void)
{
    out_text(out_report(), "oem_tool " OEM_TOOL_VERSION "\n");
    finish_run_here(0);
}

static void load_database(const char *filename)
{
    load_database_hw(filename);
}

static void save_database(const char *filename)
{
    save_database_hw(filename);
}

// Options that shape the actions after them.
typedef struct _run_options_t {
    hw_ver_choice_t versions; // --hw-ver=, version 2 without it
    bool force;               // --force
    bool versions_chosen;     // --hw-ver= was given
    bool diff_json;           // --json
} run_options_t;

static run_options_t options = {{HW_VER_ONE, 2}, false, false, false};

static void oem_bin_file_parse(const char *filename)
{
    oem_bin_file_parse_versions_hw(filename, &options.versions);
}

// --json= shows every version's device view unless --hw-ver= chose.
static const hw_ver_choice_t *json_versions(void)
{
    static const hw_ver_choice_t every_version = {HW_VER_ALL, 0};
    return options.versions_chosen ? &options.versions : &every_version;
}

static void set_hw_ver(const char *value)
{
    if (!parse_hw_ver_option(value, &options.versions))
        die("hw version error, value:%s", value);
    options.versions_chosen = true;
}

// The file name is everything after the first '=', the one that ends the
// prefix; it may be empty and may itself contain '='.
static const char *option_value(const char *arg)
{
    return strchr(arg, '=') + 1;
}

int main(int argc, char *argv[])
{
    use_binary_streams();
    note_terminal_streams();
    report_file_size_limit();
    memset(&oemcfg, 0, sizeof oemcfg);
    // The checks and the chip profile hold for every action of the run,
    // wherever they stand; the profile is read, and its error reported,
    // before the first action.
    for (int i = 1; i < argc; i++) {
        check_option(argv[i]);
        if (starts_with(argv[i], "--chip="))
            chip_profile_load(option_value(argv[i]));
    }
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (starts_with(arg, "--input="))
            load_database(option_value(arg));
        else if (starts_with(arg, "--parse="))
            oem_bin_file_parse(option_value(arg));
        else if (starts_with(arg, "--output="))
            save_database(option_value(arg));
        else if (starts_with(arg, "--hw-ver="))
            set_hw_ver(option_value(arg));
        else if (starts_with(arg, "--decompile="))
            oem_decompile_hw(option_value(arg), options.force);
        else if (starts_with(arg, "--pinmap="))
            oem_pinmap_hw(option_value(arg), &options.versions, options.versions_chosen);
        else if (starts_with(arg, "--json="))
            oem_json_report_hw(option_value(arg), json_versions());
        else if (starts_with(arg, "--csv="))
            oem_pin_table_csv_hw(option_value(arg));
        else if (starts_with(arg, "--markdown="))
            oem_pin_table_markdown_hw(option_value(arg));
        else if (starts_with(arg, "--diff="))
            finish_run_here(oem_diff_hw(option_value(arg), options.diff_json));
        else if (strcmp(arg, "--lsp") == 0)
            finish_run_here(oem_lsp_run(stdin, stdout));
        else if (strcmp(arg, "--json") == 0)
            options.diff_json = true;
        else if (starts_with(arg, "--fmt="))
            oem_fmt_hw(option_value(arg));
        else if (starts_with(arg, "--fmt-check="))
            oem_fmt_check_hw(option_value(arg));
        else if (strcmp(arg, "--force") == 0)
            options.force = true;
        else if (is_check_option(arg) || starts_with(arg, "--chip="))
            continue;
        else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)
            help();
        else if (strcmp(arg, "--version") == 0)
            version();
        else
            usage();
        // Each action's report goes to stdio before the next argument, as
        // a report printed line by line would: a reader gone away meets the
        // same writes as ever.
        flush_report();
    }
    finish_report();
    return 0;
}
