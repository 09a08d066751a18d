// Command-line driver: takes the arguments from left to right and runs each
// action to completion before looking at the next one.
#include <signal.h>
#include <string.h>

#include "oem_check.h"
#include "oem_common.h"
#include "oem_decompile.h"
#include "oem_json.h"
#include "oem_options.h"
#include "oem_out.h"
#include "oem_tool_hw3.h"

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
} run_options_t;

static run_options_t options = {{HW_VER_ONE, 2}, false};

static void oem_bin_file_parse(const char *filename)
{
    oem_bin_file_parse_versions_hw(filename, &options.versions);
}

static void set_hw_ver(const char *value)
{
    if (!parse_hw_ver_option(value, &options.versions))
        die("hw version error, value:%s", value);
}

// The file name is everything after the first '=', the one that ends the
// prefix; it may be empty and may itself contain '='.
static const char *option_value(const char *arg)
{
    return strchr(arg, '=') + 1;
}

int main(int argc, char *argv[])
{
    memset(&oemcfg, 0, sizeof oemcfg);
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
        else if (starts_with(arg, "--json="))
            oem_json_report_hw(option_value(arg), &options.versions);
        else if (strcmp(arg, "--force") == 0)
            options.force = true;
        else if (check_option(arg))
            continue;
        else
            usage();
    }
    // The report may still sit in its buffer; if its reader has gone, the
    // final flush fails quietly instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    out_flush(out_report());
    return 0;
}
