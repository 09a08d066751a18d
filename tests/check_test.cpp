// The consistency checks: for a table of small boards, the exact finding
// lines and the status with checks on, and today's behaviour with them off;
// for images, one fixture per check.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "run_tool.h"

namespace {

using image::bytes;
using image::Image;
using image::Table;

// Each row serves two tests. FindingsOfEachBoard runs the board with the row's options and
// compares everything the tool prints. OffTheBoardsCompileAsBefore runs the same board without
// options and takes its expectation out of err by way of compiler_message(). A change to the
// layout of a "[compile]" finding therefore touches both tests.
struct CheckCase {
    // Passed to SCOPED_TRACE, so it names the row when an expectation in the loops below fails.
    const char *what;
    // A plain C string, so a board here ends at its first NUL. Boards that need such a byte, or
    // thousands of characters, stand in NulBytesAndLongLines, which uses std::string.
    const char *board;
    // Split by words(), so exactly one space goes between two options. Their order counts, because
    // they act from left to right: "--check --no-check=dead-line,key-twice" leaves both checks
    // off, while "--no-check=dead-line --check" runs dead-line all the same. With
    // "--check=dead-line" the board whose tx has no allotment gets no foreign-device finding,
    // since the other checks stay off.
    const char *options; // separated by spaces
    // Findings stand in the order of the board's lines, and where one line has both an error and a
    // warning, the error comes first even if its column is higher: 7:8 before 7:5 in the
    // gpio-range row. The count of errors and warnings closes the text only when the checks
    // themselves fail the run. Rows that pass with warnings lack it, and so do rows where the
    // compiler stops first.
    const char *err;     // standard error, exactly
    // Warnings alone leave it at 0 unless --check=strict is given. In this table 1 comes from an
    // error, from a warning under strict, or from the compiler's own stop. The value also says
    // whether an image must exist after the run.
    int status;
};

// The stored values in the value-cut rows follow from the width of the field. For a byte, 300 -
// 256 = 44, which is why the later finding on that board speaks of GPIO 44. For bid, with 0 to
// 1023, 1024 wraps to 0 and 3000 - 2 * 1024 = 952. Reading 0x4 as decimal stops at the x and gives
// 0. Columns count from 1, and a caret line repeats a tab of the source line so that its marks
// stay aligned.
const CheckCase kCases[] = {
    {"signal-replaced: a later signal takes the pin's output",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\nspi\n    0 0 1\n    cs 4\n",
     "--check",
     "b.cfg:9:5: error: spi 0 cs replaces uart 0 tx on GPIO 4 [signal-replaced]\n    cs 4\n    ^~\nb.cfg:6: note: uart 0 tx was put on GPIO 4 here\nb.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"the same signal twice replaces nothing",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\n    tx 4\n",
     "--check",
     "b.cfg:7:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    tx 4\n    ^~~~\n",
     0},
    {"input-fed-twice: one input from two pins",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    rx 5\n    rx 6\n",
     "--check",
     "b.cfg:7:5: error: input GPIO_MTX_UART0_RXD_IN (uart 0 rx) is fed from GPIO 5 and GPIO 6 [input-fed-twice]\n    rx 6\n    ^~\nb.cfg:6: note: GPIO 5 takes it here\nb.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"a table derived from it does not repeat its base's finding",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    rx 5\n    rx 6\nrc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\nuart\n    1 0 1\n",
     "--check",
     "b.cfg:7:5: error: input GPIO_MTX_UART0_RXD_IN (uart 0 rx) is fed from GPIO 5 and GPIO 6 [input-fed-twice]\n    rx 6\n    ^~\nb.cfg:6: note: GPIO 5 takes it here\nb.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"gpio-range: 127 passes, 128 does not",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 127\n    tx 128\n",
     "--check",
     "b.cfg:7:8: error: GPIO 128 is above 127 [gpio-range]\n    tx 128\n       ^~~\nb.cfg:7:5: warning: output GPIO_MTX_UART0_TXD_OUT (uart 0 tx) drives GPIO 127 and GPIO 128 [output-fan-out]\n    tx 128\n    ^~\nb.cfg:6: note: GPIO 127 takes it here\nb.cfg: the checks found 1 error(s) and 1 warning(s)\n",
     1},
    {"gpio-range and value-cut on one line",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 300\n    tx 0x4\n",
     "--check",
     "b.cfg:6:8: error: GPIO 300 is above 127 [gpio-range]\n    tx 300\n       ^~~\nb.cfg:6:8: error: '300' is stored as 44: the field takes a decimal number from 0 to 255 [value-cut]\n    tx 300\n       ^~~\nb.cfg:7:8: error: '0x4' is stored as 0: the field takes a decimal number from 0 to 255 [value-cut]\n    tx 0x4\n       ^~~\nb.cfg:7:5: warning: output GPIO_MTX_UART0_TXD_OUT (uart 0 tx) drives GPIO 44 and GPIO 0 [output-fan-out]\n    tx 0x4\n    ^~\nb.cfg:6: note: GPIO 44 takes it here\nb.cfg: the checks found 3 error(s) and 1 warning(s)\n",
     1},
    {"no-matrix-number: pwm 5 has one, pwm 6 none",
     "rc_hdr\n    hw_ver 1\n    mode 0\npwm\n    5 0 1\n    pwma 4\n    6 0 1\n    pwma 5\n",
     "--check",
     "b.cfg:8:5: error: pwm 6 pwma has no matrix signal: GPIO 5 gets only its function [no-matrix-number]\n    pwma 5\n    ^~~~\nb.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"allotted-twice: again with other values, not with the same",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    0 0 1\n    0 1 1\ngpio\n    5 0 1\n    5 0 2\n",
     "--check",
     "b.cfg:6:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    0 0 1\n    ^~~~~\nb.cfg:7:5: error: uart 0 is allotted again, core 1, purpose 1 [allotted-twice]\n    0 1 1\n    ^\nb.cfg:5: note: first allotted here, core 0, purpose 1\nb.cfg:10:5: error: gpio 5 is allotted again, core 0, purpose 2 [allotted-twice]\n    5 0 2\n    ^\nb.cfg:9: note: first allotted here, core 0, purpose 1\nb.cfg: the checks found 2 error(s) and 1 warning(s)\n",
     1},
    {"hw-ver-twice: a device never finds the second",
     "rc_hdr\n    hw_ver 1\n    mode 0\nrc_hdr\n    hw_ver 1\n    mode 0\nrc_hdr\n    hw_ver 0x2\n    mode 0\n",
     "--check",
     "b.cfg:5:12: error: table 1 has hardware version 0x00000001 too: a device never finds it [hw-ver-twice]\n    hw_ver 1\n           ^\nb.cfg:2: note: table 0 has the same version\nb.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"no-hw-ver: no line, or a value that is no number",
     "rc_hdr\n    mode 0\nrc_hdr\n    hw_ver 12z\n    mode 0\n",
     "--check",
     "b.cfg:1:1: error: table 0 has no valid hw_ver: its version reads 0xffffffff [no-hw-ver]\nrc_hdr\n^~~~~~\nb.cfg:4:12: error: table 1 has no valid hw_ver: its version reads 0xffffffff [no-hw-ver]\n    hw_ver 12z\n           ^~~\nb.cfg:4:12: error: '12z' is stored as 0xffffffff: the field takes a decimal or 0x-hexadecimal number of 32 bits [value-cut]\n    hw_ver 12z\n           ^~~\nb.cfg: the checks found 3 error(s) and 0 warning(s)\n",
     1},
    {"value-cut: the highest values that fit",
     "general\n    bid 1023\n    fver 63\n    mid 4294967295\nrc_hdr\n    hw_ver 1\n    mode 0\n",
     "--check",
     "",
     0},
    {"value-cut: the first that do not",
     "general\n    bid 1024\n    fver 64\n    mid 4294967296\n    vid ABC\nrc_hdr\n    hw_ver 1\n    mode 0\n",
     "--check",
     "b.cfg:2:9: error: '1024' is stored as 0: the field takes a decimal number from 0 to 1023 [value-cut]\n    bid 1024\n        ^~~~\nb.cfg:3:10: error: '64' is stored as 0: the field takes a decimal number from 0 to 63 [value-cut]\n    fver 64\n         ^~\nb.cfg:4:9: error: '4294967296' is stored as 0: the field takes a decimal number from 0 to 4294967295 [value-cut]\n    mid 4294967296\n        ^~~~~~~~~~\nb.cfg:5:9: error: 'ABC' is stored as 'AB': the field takes two characters [value-cut]\n    vid ABC\n        ^~~\nb.cfg: the checks found 4 error(s) and 0 warning(s)\n",
     1},
    {"unknown-key in general and rc_hdr",
     "general\n    bdi 300\nrc_hdr\n    hw_ver 1\n    mode 0\n    hwver 3\n",
     "--check",
     "b.cfg:2:5: error: unknown key 'bdi' in general: the line is ignored [unknown-key]\n    bdi 300\n    ^~~\nb.cfg:2: note: did you mean 'bid'?\nb.cfg:6:5: error: unknown key 'hwver' in rc_hdr: the line is ignored [unknown-key]\n    hwver 3\n    ^~~~~\nb.cfg:6: note: did you mean 'hw_ver'?\nb.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
    {"ignored-line: tab indentation, words past the last one read",
     "general\n\tbid 5\nrc_hdr\n\thw_ver 1\n    mode 0\nuart\n    0 0 1 5\n    1 0 1 # a note\n    tx 4 x\n",
     "--check",
     "b.cfg:2:1: error: the line is indented with a tab or other white space than spaces and is ignored [ignored-line]\n\tbid 5\n^\t~~~\nb.cfg:3:1: error: table 0 has no valid hw_ver: its version reads 0xffffffff [no-hw-ver]\nrc_hdr\n^~~~~~\nb.cfg:4:1: error: the line is indented with a tab or other white space than spaces and is ignored [ignored-line]\n\thw_ver 1\n^\t~~~~~~\nb.cfg:7:11: error: '5' and what follows it is ignored [ignored-line]\n    0 0 1 5\n          ^\nb.cfg:9:10: error: 'x' and what follows it is ignored [ignored-line]\n    tx 4 x\n         ^\nb.cfg: the checks found 5 error(s) and 0 warning(s)\n",
     1},
    {"ignored-line: a tab-indented line under a peripheral, before the compiler's message",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n\t0 0 1\n",
     "--check",
     "b.cfg:5:1: error: the line is indented with a tab or other white space than spaces, which becomes part of its first word [ignored-line]\n\t0 0 1\n^\t~\nb.cfg:5:1: error: signal type error, category:uart, signal str:\\t0 [compile]\n\t0 0 1\n^\t~\nsignal type error, category:uart, signal str:\t0\n\n",
     1},
    {"foreign-device: from no allotment, from another category",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    tx 4\ni2c\n    1 0 4\nuart\n    tx 5\n    1 0 1\n    tx 6\n",
     "--check",
     "b.cfg:5:5: error: tx takes device 0, but no allotment of this table chose it [foreign-device]\n    tx 4\n    ^~\nb.cfg:5:5: warning: GPIO 4 carries a signal of uart 0, which no core owns [unowned-signal]\n    tx 4\n    ^~\nb.cfg:9:5: error: tx takes device 1 from an allotment of i2c, not of uart [foreign-device]\n    tx 5\n    ^~\nb.cfg:7: note: device 1 was chosen by this i2c allotment\nb.cfg:11:5: warning: output GPIO_MTX_UART1_TXD_OUT (uart 1 tx) drives GPIO 5 and GPIO 6 [output-fan-out]\n    tx 6\n    ^~\nb.cfg:9: note: GPIO 5 takes it here\nb.cfg: the checks found 2 error(s) and 2 warning(s)\n",
     1},
    {"unowned-signal: an instance no core owns; zc is exempt",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 255 1\n    tx 4\n    1 0 1\n    rx 5\nzc\n    up_0 6\n",
     "--check",
     "b.cfg:6:5: warning: GPIO 4 carries a signal of uart 0, which no core owns [unowned-signal]\n    tx 4\n    ^~\n",
     0},
    {"core-mismatch: the pin's core is not the instance's",
     "rc_hdr\n    hw_ver 1\n    mode 0\ngpio\n    4 1 0\n    5 0 0\nuart\n    0 0 1\n    tx 4\n    tx 5\n",
     "--check",
     "b.cfg:9:5: warning: GPIO 4 is allotted to core 1, but uart 0 belongs to core 0 [core-mismatch]\n    tx 4\n    ^~\nb.cfg:10:5: warning: output GPIO_MTX_UART0_TXD_OUT (uart 0 tx) drives GPIO 4 and GPIO 5 [output-fan-out]\n    tx 5\n    ^~\nb.cfg:9: note: GPIO 4 takes it here\n",
     0},
    {"shared-pin: two instances on one pin; sda is one",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\n    1 0 1\n    rx 4\ni2c\n    0 0 1\n    sda 7\n",
     "--check",
     "b.cfg:8:5: warning: GPIO 4 carries signals of uart 1 and uart 0 [shared-pin]\n    rx 4\n    ^~\n",
     0},
    {"no-change and mode-missing",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\nrc_hdr\n    hw_ver 2\n    d_hw_ver 1\nrc_hdr\n    hw_ver 3\n    mode 1\n    d_hw_ver 1\nuart\n    0 0 2\n",
     "--check",
     "b.cfg:6:1: warning: table 1 is identical to its base, table 0 [no-change]\nrc_hdr\n^~~~~~\nb.cfg:1: note: its base starts here\nb.cfg:6:1: warning: table 1 has no mode line: it reads mode 3, stored as differences [mode-missing]\nrc_hdr\n^~~~~~\n",
     0},
    {"dead-line and key-twice",
     "general\n    bid 5\n    bid 6\n    bid 6\nrc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    0 0 2\n    tx 4\n",
     "--check",
     "b.cfg:2:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    bid 5\n    ^~~~~\nb.cfg:3:5: warning: general key bid is given again [key-twice]\n    bid 6\n    ^~~\nb.cfg:2: note: given first here\nb.cfg:4:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    bid 6\n    ^~~~~\nb.cfg:4:5: warning: general key bid is given again [key-twice]\n    bid 6\n    ^~~\nb.cfg:2: note: given first here\nb.cfg:10:5: error: uart 0 is allotted again, core 0, purpose 2 [allotted-twice]\n    0 0 2\n    ^\nb.cfg:9: note: first allotted here, core 0, purpose 1\nb.cfg: the checks found 1 error(s) and 4 warning(s)\n",
     1},
    {"not-stored, and a device number taken from pa",
     "rc_hdr\n    hw_ver 1\n    mode 0\nzc\n    1 0 0\n    up_1 4\npa\n    2 0 0\nuart\n    tx 5\n",
     "--check",
     "b.cfg:5:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    1 0 0\n    ^~~~~\nb.cfg:5:5: warning: the allotment is not stored: zc and pa have no entries in the image [not-stored]\n    1 0 0\n    ^\nb.cfg:8:5: warning: the allotment is not stored: zc and pa have no entries in the image [not-stored]\n    2 0 0\n    ^\nb.cfg:10:5: error: tx takes device 2 from an allotment of pa, not of uart [foreign-device]\n    tx 5\n    ^~\nb.cfg:8: note: device 2 was chosen by this pa allotment\nb.cfg:10:5: warning: GPIO 5 carries a signal of uart 2, which no core owns [unowned-signal]\n    tx 5\n    ^~\nb.cfg: the checks found 1 error(s) and 4 warning(s)\n",
     1},
    {"--check=strict: a warning fails",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\n    tx 4\n",
     "--check=strict",
     "b.cfg:7:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    tx 4\n    ^~~~\nb.cfg: the checks found 0 error(s) and 1 warning(s)\n",
     1},
    {"--no-check= turns checks off",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\n    tx 4\n",
     "--check --no-check=dead-line,key-twice",
     "",
     0},
    {"--check=NAME runs that check alone",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    tx 4\n    tx 4\n",
     "--check=dead-line",
     "b.cfg:6:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    tx 4\n    ^~~~\n",
     0},
    {"--no-check= alone changes nothing",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    tx 4\n",
     "--no-check=dead-line",
     "",
     0},
    {"--no-check=NAME before --check: the check runs all the same",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\n    tx 4\n",
     "--no-check=dead-line --check",
     "b.cfg:7:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    tx 4\n    ^~~~\n",
     0},
    {"--check=strict on a clean board: nothing to say",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\n",
     "--check=strict",
     "",
     0},
    {"a backslash in a quoted key is doubled",
     "general\n    a\\b 1\nrc_hdr\n    hw_ver 1\n    mode 0\n",
     "--check",
     "b.cfg:2:5: error: unknown key 'a\\\\b' in general: the line is ignored [unknown-key]\n    a\\\\b 1\n    ^~~~\nb.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"a derived table replaces a signal it inherited",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\nrc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\nspi\n    0 0 1\n    cs 4\n",
     "--check=strict",
     "",
     0},
    {"a base allotment that a derived table overrides has an effect",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\nrc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\nuart\n    0 1 2\n",
     "--check=strict",
     "",
     0},
    {"value-cut: the third number of an allotment",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 300\n",
     "--check",
     "b.cfg:5:9: error: '300' is stored as 44: the field takes a decimal number from 0 to 255 [value-cut]\n    0 0 300\n        ^~~\nb.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"value-cut: a minus sign, a plus sign",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 -\n    1 + 1\n",
     "--check",
     "b.cfg:5:9: error: '-' is stored as 0: the field takes a decimal number from 0 to 255 [value-cut]\n    0 0 -\n        ^\nb.cfg:6:7: error: '+' is stored as 0: the field takes a decimal number from 0 to 255 [value-cut]\n    1 + 1\n      ^\nb.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
    {"value-cut: eight hexadecimal digits fit, and a leading zero more",
     "rc_hdr\n    hw_ver 0x12345678\n    mode 0\nrc_hdr\n    hw_ver 0x000000001\n    mode 0\n",
     "--check=strict",
     "",
     0},
    // ledc has 8 entries; the bytes after them are spi 0's, which core 1 owns.
    {"foreign-device: a device number equal to the category's entry count",
     "rc_hdr\n    hw_ver 1\n    mode 0\nspi\n    0 1 3\npwm\n    8 0 1\nledc\n    ledout 24\n",
     "--check",
     "b.cfg:9:5: error: ledout takes device 8 from an allotment of pwm, not of ledc [foreign-device]\n    ledout 24\n    ^~~~~~\nb.cfg:7: note: device 8 was chosen by this pwm allotment\nb.cfg:9:5: warning: GPIO 24 carries a signal of ledc 8, which no core owns [unowned-signal]\n    ledout 24\n    ^~~~~~\nb.cfg: the checks found 1 error(s) and 1 warning(s)\n",
     1},
    {"foreign-device: in a second table",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 4\nrc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\ni2c\n    1 0 1\nuart\n    rx 7\n",
     "--check",
     "b.cfg:14:5: error: rx takes device 1 from an allotment of i2c, not of uart [foreign-device]\n    rx 7\n    ^~\nb.cfg:12: note: device 1 was chosen by this i2c allotment\nb.cfg:14:5: warning: GPIO 7 carries a signal of uart 1, which no core owns [unowned-signal]\n    rx 7\n    ^~\nb.cfg: the checks found 1 error(s) and 1 warning(s)\n",
     1},
    {"unknown-key: a hint only for a close word",
     "general\n    bdi 300\n    zzzz 1\nrc_hdr\n    hw_ver 1\n    mode 0\n",
     "--check",
     "b.cfg:2:5: error: unknown key 'bdi' in general: the line is ignored [unknown-key]\n    bdi 300\n    ^~~\nb.cfg:2: note: did you mean 'bid'?\nb.cfg:3:5: error: unknown key 'zzzz' in general: the line is ignored [unknown-key]\n    zzzz 1\n    ^~~~\nb.cfg: the checks found 2 error(s) and 0 warning(s)\n",
     1},
    {"inherited-unowned: a derived table gives back the instance of pins it inherits",
     "rc_hdr\n    hw_ver 0x10\n    mode 0\ni2c\n    0 0 1\n    sda 8\n    scl 9\nrc_hdr\n    hw_ver 0x20\n    mode 1\n    d_hw_ver 0x10\ni2c\n    0 255 255\nrc_hdr\n    hw_ver 0x30\n    mode 1\n    d_hw_ver 0x20\nuart\n    0 0 1\n",
     "--check",
     "b.cfg:13:5: warning: GPIO 8 keeps a signal of i2c 0 from table 0, but no core owns i2c 0 here [inherited-unowned]\n    0 255 255\n    ^\nb.cfg:6: note: the signal was put on GPIO 8 here\nb.cfg:13:5: warning: GPIO 9 keeps a signal of i2c 0 from table 0, but no core owns i2c 0 here [inherited-unowned]\n    0 255 255\n    ^\nb.cfg:7: note: the signal was put on GPIO 9 here\n",
     0},
    {"inherited-unowned: a derived table that keeps the instance, or allots another",
     "rc_hdr\n    hw_ver 0x10\n    mode 0\ni2c\n    0 0 1\n    sda 8\nrc_hdr\n    hw_ver 0x20\n    mode 1\n    d_hw_ver 0x10\ni2c\n    0 1 1\n    1 255 1\n",
     "--check=strict",
     "",
     0},
    {"inherited-unowned: off by name",
     "rc_hdr\n    hw_ver 0x10\n    mode 0\ni2c\n    0 0 1\n    sda 8\nrc_hdr\n    hw_ver 0x20\n    mode 1\n    d_hw_ver 0x10\ni2c\n    0 255 1\n",
     "--check=strict --no-check=inherited-unowned",
     "",
     0},
    {"dead-line: an rc_hdr key given twice in one table, with another value or the same",
     "rc_hdr\n    hw_ver 1\n    hw_ver 2\n    mode 0\nrc_hdr\n    hw_ver 3\n    mode 1\n    d_hw_ver 2\n    d_hw_ver 2\nrc_hdr\n    hw_ver 4\n    mode 0\n",
     "--check",
     "b.cfg:2:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    hw_ver 1\n    ^~~~~~~~\nb.cfg:5:1: warning: table 1 is identical to its base, table 0 [no-change]\nrc_hdr\n^~~~~~\nb.cfg:1: note: its base starts here\nb.cfg:9:5: warning: the line has no effect: all it sets is set again later or was so already [dead-line]\n    d_hw_ver 2\n    ^~~~~~~~~~\n",
     0},
    {"dead-line: the same key in two tables is no repeat",
     "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\nrc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\nuart\n    0 0 2\n",
     "--check=strict",
     "",
     0},
    {"value-cut: the characters vid keeps are escaped like the word",
     "general\n    vid \x1b\\Z\nrc_hdr\n    hw_ver 1\n    mode 0\n",
     "--check",
     "b.cfg:2:9: error: '\\x1b\\\\Z' is stored as '\\x1b\\\\': the field takes two characters [value-cut]\n"
     "    vid \\x1b\\\\Z\n        ^~~~~~~\n"
     "b.cfg: the checks found 1 error(s) and 0 warning(s)\n",
     1},
    {"findings before a fatal error come first",
     "general\n    bid 3000\nrc_hdr\n    mode 2\n",
     "--check",
     "b.cfg:2:9: error: '3000' is stored as 952: the field takes a decimal number from 0 to 1023 [value-cut]\n    bid 3000\n        ^~~~\nb.cfg:4:10: error: '2' is stored as 1: the field takes 0 or 1 [value-cut]\n    mode 2\n         ^\nb.cfg:4:10: error: first resource table must be full [compile]\n    mode 2\n         ^\nb.cfg:4: note: the first table of a board must be stored whole (mode 0)\nfirst resource table must be full\n",
     1},
};

// Splits the options of a row at single spaces. "--check --no-check=dead-line,key-twice" gives two
// words, and the comma list stays whole for the tool to take apart. Two spaces in a row, or one at
// the start, would put an empty argument in the result. An empty text gives no words.
std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    // After the last word at is one past the end of the text, so the test has to be "less than"
    // and not "not equal".
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        // The last word has no space after it. Left at npos, end + 1 would wrap round to 0 and the
        // loop would start again from the first word without end.
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Runs each board once with its checks and holds the whole result to the row: both output streams,
// the status and the presence of the image. Expectations do not stop the loop, so one wrong row
// does not hide the others.
TEST(Checks, FindingsOfEachBoard)
{
    for (const CheckCase &c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = words(c.options);
        // The input and output go after the options of the row. The file is always called b.cfg
        // because the expected findings begin with that name, and compiler_message() looks for it
        // too.
        args.push_back("--input=b.cfg");
        args.push_back("--output=oem.bin");
        ToolRun run = run_oem_tool(args, {{"b.cfg", c.board}});
        // The whole text is compared, so a finding too many fails the row just as a missing one
        // does. A new check that fires on one of these boards changes the expectation of that row.
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
        // A compile writes nothing to standard output: findings, notes and the summary all belong
        // to standard error.
        EXPECT_EQ(run.out, "");
        // A failing check stops the run before the image is written.
        EXPECT_EQ(run.has_file("oem.bin"), c.status == 0);
        // This asks for the status the run really had, not the one the row expects, so that images
        // are compared only when the run succeeded. A wrong status has been reported above
        // already.
        if (run.status == 0) {
            // Checks only look. With them on, a board that passes must give the same bytes as a
            // plain compile, even when it drew warnings on the way.
            EXPECT_EQ(hex(run.file("oem.bin")), hex(compile_board(c.board).file("oem.bin")));
        }
    }
}

// What follows the compiler's own error under --check: its finding (the
// line "... [compile]", the line of the file, a caret line and a note,
// when there are), then the message the run ends with; empty when the
// compiler did not stop.
std::string compiler_message(const std::string &err)
{
    // The tag is searched with the space before it and the line feed after it, so it matches only
    // at the end of a finding's line. From there the function steps over one line at a time. For
    // the board with "mode 2" it passes the line "    mode 2", the caret line and the note, and
    // returns "first resource table must be full" with its line feed.
    size_t at = err.find(" [compile]\n");
    // Findings of the checks alone carry other tags. The caller reads the empty result as a board
    // that compiles without a word and with status 0.
    if (at == std::string::npos)
        return "";
    // Moves to the start of the line after the finding, which shows the source.
    at = err.find('\n', at) + 1;
    at = err.find('\n', at) + 1; // the line of the file
    // The line that now begins at at may be the caret line, a note or already the final message,
    // so it is cut out and looked at before it is skipped.
    size_t end = err.find('\n', at);
    std::string line = err.substr(at, end - at);
    // Two tests are needed. The first allows only blanks, tabs, carets and tildes, the tab because
    // a caret line such as "^\t~" copies the tab of its source line. An empty line passes that
    // test too, so the second asks for a real caret; without it an empty line of the message would
    // be dropped.
    if (line.find_first_not_of(" \t^~") == std::string::npos && line.find('^') != std::string::npos)
        at = end + 1;
    // Six is the length of "b.cfg:". A line that begins with the file name here is the note of the
    // finding, while the closing message carries no file name. One such line is skipped at most,
    // so a compile finding with two notes would need a loop.
    if (err.compare(at, 6, "b.cfg:") == 0)
        at = err.find('\n', at) + 1;
    // What is left goes to the end of the text, blank lines included. In the row with the tab
    // under uart the message ends in two line feeds, and it holds the raw tab where the finding
    // shows it as an escape.
    return err.substr(at);
}

// Without --check the same boards compile as they always have: the
// compiler's own message, if any, is all there is.
TEST(Checks, OffTheBoardsCompileAsBefore)
{
    // The options and the status of the rows are not used here. The signal-replaced row, for one,
    // has status 1 with checks on, yet must compile with status 0 and no output here. Only the two
    // rows with a "[compile]" finding are expected to fail.
    for (const CheckCase &c : kCases) {
        SCOPED_TRACE(c.what);
        ToolRun run = compile_board(c.board);
        const std::string fatal = compiler_message(c.err);
        EXPECT_EQ(run.err, fatal);
        EXPECT_EQ(run.status, fatal.empty() ? 0 : 1);
    }
}

// A name the option does not take ends the run with status 1 and a single message. The board has
// no hw_ver line, which --check would report, so the exact comparison also proves that no finding
// comes out beside the message.
TEST(Checks, UnknownNames)
{
    // The four cases are an unknown name alone, one after a good name, an empty name after a
    // comma, and strict given to the option that does not take it. The bad name has to be the last
    // of its list, because the expected text below is made from the last name.
    for (const char *option :
         {"--check=bogus", "--no-check=dead-line,bogus", "--check=strict,", "--no-check=strict"}) {
        SCOPED_TRACE(option);
        ToolRun run = run_oem_tool({option, "--input=b.cfg"}, {{"b.cfg", "rc_hdr\n    mode 0\n"}});
        EXPECT_EQ(run.status, 1);
        // Cuts off everything up to the equals sign: "--no-check=dead-line,bogus" becomes
        // "dead-line,bogus".
        std::string name = std::string(option).substr(std::string(option).find('=') + 1);
        // Keeps what follows the last comma, or all of it when there is none. "dead-line,bogus"
        // gives "bogus". For "strict," the comma is the last character, so the cut starts exactly
        // at the end of the string, which substr allows, and the name is empty.
        name = name.substr(name.rfind(',') == std::string::npos ? 0 : name.rfind(',') + 1);
        EXPECT_EQ(run.err, "unknown check, name:" + name + "\n");
    }
}

// A name close to one the option takes gets a note, which has no file:
// the error is the command line's. strict is a name of --check= only.
TEST(Checks, UnknownNamesCloseToOne)
{
    // The first three rows expect a hint and the last one expects none. The two rows with "strcit"
    // differ only in the option, which shows that hints are drawn from the names that option
    // accepts.
    const struct {
        const char *option, *err;
    } cases[] = {
        {"--check=dead-lines", "unknown check, name:dead-lines\nnote: did you mean 'dead-line'?\n"},
        {"--no-check=value-cut,keytwice",
         "unknown check, name:keytwice\nnote: did you mean 'key-twice'?\n"},
        {"--check=strcit", "unknown check, name:strcit\nnote: did you mean 'strict'?\n"},
        {"--no-check=strcit", "unknown check, name:strcit\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        ToolRun run = run_oem_tool({c.option, "--input=b.cfg"}, {{"b.cfg", "rc_hdr\n    mode 0\n"}});
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
    }
}

// The reader's traps, which only bytes a string literal cannot hold show:
// a NUL byte, and lines longer than the reader reads at once.
TEST(Checks, NulBytesAndLongLines)
{
    // A complete table that gives no finding by itself, so whatever is reported comes from the
    // line a case adds. It can follow that line or stand before it.
    const std::string table = "rc_hdr\n    hw_ver 1\n    mode 0\n";
    // With a "#" in front it makes 2047 characters, exactly the most the compiler reads at a time.
    // One more byte, be it a line feed or another character, starts a second piece.
    const std::string x2046(2046, 'x');
    const std::string summary = "b.cfg: the checks found 1 error(s) and 0 warning(s)\n";
    const struct {
        const char *what;
        // Built from std::string parts, because a NUL inside a literal would end the text when it
        // is converted. In the long lines a piece that holds more than the line feed begins with
        // "#", so the compiler takes it for a comment and the plain compile below succeeds. The
        // longest case has 2047 + 2047 + 3 = 4097 bytes and so three pieces, with the caret at
        // column 2048, where the second begins.
        std::string board;
        std::string err; // without the summary; empty for a board that passes
    } cases[] = {
        {"a NUL byte, and what the compiler ignores after it",
         "general\n    bid 1" + std::string(1, '\0') + "2\n" + table,
         "b.cfg:2:10: error: a NUL byte ends the line for the compiler: '2' is ignored [nul-byte]\n"
         "    bid 1\\x002\n"
         "         ^~~~~\n"},
        {"a NUL byte before the line feed: nothing is ignored",
         "general\n    bid 1" + std::string(1, '\0') + "\n" + table,
         "b.cfg:2:10: error: a NUL byte ends the line for the compiler [nul-byte]\n"
         "    bid 1\\x00\n"
         "         ^~~~\n"},
        {"a NUL byte in a comment line", "#" + std::string(1, '\0') + "\n" + table,
         "b.cfg:1:2: error: a NUL byte ends the line for the compiler [nul-byte]\n"
         "#\\x00\n"
         " ^~~~\n"},
        {"2046 characters and a line feed are one line", "#" + std::string(2045, 'x') + "\n" + table,
         ""},
        {"2047 characters at the end of the file are one line", table + "#" + x2046, ""},
        {"2047 characters and a line feed are two: the line feed is a line of its own",
         "#" + x2046 + "\n" + table,
         "b.cfg:1:2048: error: the line has 2048 bytes with its line feed: the compiler reads at "
         "most 2047 at a time and makes 2 lines of it [long-line]\n"
         "#" + x2046 + "\n" + std::string(2047, ' ') + "^\n"},
        {"2048 characters: the last starts a line of its own", table + "#" + x2046 + "#",
         "b.cfg:4:2048: error: the line has 2048 bytes: the compiler reads at most 2047 at a time "
         "and makes 2 lines of it [long-line]\n"
         "#" + x2046 + "#\n" + std::string(2047, ' ') + "^\n"},
        {"three pieces, the caret under the second",
         "#" + x2046 + "#" + x2046 + "#x\n" + table,
         "b.cfg:1:2048: error: the line has 4097 bytes with its line feed: the compiler reads at "
         "most 2047 at a time and makes 3 lines of it [long-line]\n"
         "#" + x2046 + "#" + x2046 + "#x\n" + std::string(2047, ' ') + "^" +
             std::string(2046, '~') + "\n"},
    };
    // Three runs for each board: with all checks, without any, and with all but the two checks
    // tested here. The first shows the finding, the other two that the board is otherwise in
    // order.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = run_oem_tool({"--check", "--input=b.cfg", "--output=oem.bin"},
                                   {{"b.cfg", c.board}});
        // Each failing case holds exactly one error, so one summary text fits them all. A passing
        // case must print nothing.
        EXPECT_EQ(run.err, c.err.empty() ? "" : c.err + summary);
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
        // The compiler itself takes them all, as it always has.
        ToolRun plain = compile_board(c.board);
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(plain.status, 0);
        // With both checks off by name the rest still run and must find nothing. The image is then
        // the same as that of the plain compile, which shows that the finding alone held it back
        // in the first run.
        ToolRun off = run_oem_tool({"--check", "--no-check=nul-byte,long-line", "--input=b.cfg",
                                    "--output=oem.bin"},
                                   {{"b.cfg", c.board}});
        EXPECT_EQ(off.err, "");
        EXPECT_EQ(hex(off.file("oem.bin")), hex(plain.file("oem.bin")));
    }
}

// A NUL byte in the first piece of a long line: the compiler loses the rest
// of that piece only, and reads the next piece as a line of its own.
TEST(Checks, NulByteInAPieceOfALongLine)
{
    // The first piece is "#", the NUL and 2045 characters, together 2047 bytes. The second is "#y"
    // and the line feed, so the line has 2050 bytes. The second "#" makes that piece a comment,
    // which keeps the compiler from reading "y" as a word of the board.
    const std::string board = "#" + std::string(1, '\0') + std::string(2045, 'x') + "#y\n" +
                              "rc_hdr\n    hw_ver 1\n    mode 0\n";
    ToolRun run = run_oem_tool({"--check", "--input=b.cfg", "--output=oem.bin"},
                               {{"b.cfg", board}});
    // The NUL is printed as the four characters \x00, so the shown line is three characters longer
    // than the bytes it stands for. Columns in the messages count bytes, carets follow the shown
    // text: the second piece is at column 2048, but its caret has 1 + 4 + 2045 = 2050 blanks
    // before it.
    const std::string shown = "#\\x00" + std::string(2045, 'x') + "#y\n";
    // The 2045 lost characters are quoted as the first 152 and three dots. The "#y" of the next
    // piece is not among them.
    const std::string ignored = std::string(152, 'x') + "...";
    // Both findings are about one line and each prints it in full. The marks under the first stop
    // where the first piece ends, since only that piece is lost.
    EXPECT_EQ(run.err,
              "b.cfg:1:2: error: a NUL byte ends the line for the compiler: '" + ignored +
                  "' is ignored [nul-byte]\n" + shown + " ^~~~" + std::string(2045, '~') + "\n" +
                  "b.cfg:1:2048: error: the line has 2050 bytes with its line feed: the compiler "
                  "reads at most 2047 at a time and makes 2 lines of it [long-line]\n" +
                  shown + std::string(2050, ' ') + "^~\n" +
                  "b.cfg: the checks found 2 error(s) and 0 warning(s)\n");
    EXPECT_EQ(run.status, 1);
}

// A quoted word too long for a finding is cut with "...", and the rest of
// the message stays.
TEST(Checks, LongWordsAreCutButNotTheMessage)
{
    // Long enough to be cut in the message: 152 characters and the dots remain of the 200. The
    // source line below the message keeps the whole word, and the marks under it cover all 200.
    const std::string word(200, 'k');
    const std::string shown = std::string(152, 'k') + "...";
    const std::string under = "^" + std::string(199, '~') + "\n";
    // One case has text after the quoted word that names the section, the other has the word in
    // the middle of an argument line. In both, the closing quote, the words after it and the tag
    // in brackets must survive the cut.
    const struct {
        const char *what;
        std::string board;
        std::string err;
    } cases[] = {
        {"unknown-key", "general\n    " + word + " 1\nrc_hdr\n    hw_ver 1\n    mode 0\n",
         "b.cfg:2:5: error: unknown key '" + shown + "' in general: the line is ignored [unknown-key]\n"
         "    " + word + " 1\n    " + under},
        {"ignored-line", "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1 " + word + "\n",
         "b.cfg:5:11: error: '" + shown + "' and what follows it is ignored [ignored-line]\n"
         "    0 0 1 " + word + "\n          " + under},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = run_oem_tool({"--check", "--input=b.cfg", "--output=oem.bin"},
                                   {{"b.cfg", c.board}});
        EXPECT_EQ(run.err, c.err + "b.cfg: the checks found 1 error(s) and 0 warning(s)\n");
        EXPECT_EQ(run.status, 1);
    }
}

// A file name is shown with the same escapes in every line that names it.
TEST(Checks, AFileNameIsEscapedAlikeInEveryLine)
{
    // The name holds a real tab, which must come out as \t. The board is chosen because its one
    // error brings a note, so the name is seen in the finding, in the note and in the summary.
    ToolRun run = run_oem_tool({"--check", "--input=a\tb.cfg", "--output=oem.bin"},
                               {{"a\tb.cfg", "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    rx 5\n    rx 6\n"}});
    EXPECT_EQ(run.err, "a\\tb.cfg:7:5: error: input GPIO_MTX_UART0_RXD_IN (uart 0 rx) is fed from "
                       "GPIO 5 and GPIO 6 [input-fed-twice]\n"
                       "    rx 6\n"
                       "    ^~\n"
                       "a\\tb.cfg:6: note: GPIO 5 takes it here\n"
                       "a\\tb.cfg: the checks found 1 error(s) and 0 warning(s)\n");
    EXPECT_EQ(run.status, 1);
}

// The bundled examples pass without an error.
TEST(Checks, BundledExamplesHaveNoError)
{
    // The text of each example is fed in as b.cfg, and the trace names the file it came from.
    // Without strict, warnings are allowed here; a new check that reports an error on an example
    // fails this test.
    for (const std::string &config : source_configs("examples")) {
        SCOPED_TRACE(config);
        ToolRun run = run_oem_tool({"--check", "--input=b.cfg", "--output=oem.bin"},
                                   {{"b.cfg", read_file(config)}});
        EXPECT_EQ(run.status, 0) << run.err;
        // The colons and spaces pick out the severity word of a finding. A bare "error" would also
        // match the "error(s)" of a summary.
        EXPECT_EQ(run.err.find(": error: "), std::string::npos) << run.err;
    }
}

// Images: the report as without checks, then the findings.
Table v1()
{
    // The common starting table of the image cases. The findings below show two of the six values
    // of a pin: the first is the GPIO number, here 10, and the fourth is the input. An input of
    // 0xFF draws no matrix-range error although it is above 95. Each case changes a fresh copy, so
    // that the one fault it adds is all there is to report.
    return Table().hw_version(1).mode(0).pin(0, {10, 0xFF, 0, 0xFF, 1, 0xFF}).entry(
        &iot_board_info_v1_t::uart, 0, 0, 1);
}

// Each image is read by --parse without checks, then with them, and then by two other reports with
// them. The checks may add text to standard error and change the status, but must leave the parse
// report as it was.
TEST(Checks, FindingsOfImages)
{
    struct ImageCase {
        const char *what;
        std::string image;
        // Holds the findings without the summary, which the loop adds when the status is not 0.
        const char *err;
        int status;
    };
    // Filled step by step instead of by one initialiser, because some images need several calls on
    // an Image of their own before their bytes are taken.
    std::vector<ImageCase> cases;
    // Slot 1 gets GPIO 10, which slot 0 of v1() has already. The offset in the message belongs to
    // the table and not to the slot: it is 202 here, and also where slot 61 is the second one.
    cases.push_back({"duplicate-gpio", Image(Table(v1()).pin(1, {10, 0xFF, 0, 1, 0xFF, 0xFF})).bytes(),
                     "oem.bin: table 0 (hw 0x00000001), offset 202: error: GPIO 10 is in pin slots 0 "
                     "and 1 [duplicate-gpio]\n",
                     1});
    // Slot 1 holds GPIO 11 here, so the only equal pair is 0 and 61. The case shows that the
    // comparison goes past the neighbouring slot and reaches the end of the array.
    cases.push_back({"duplicate-gpio in the last pin slot",
                     Image(Table(v1()).pin(1, {11, 0xFF, 0, 1, 0xFF, 0xFF}).pin(61, {10, 0xFF, 0, 0xFF, 3, 0xFF})).bytes(),
                     "oem.bin: table 0 (hw 0x00000001), offset 202: error: GPIO 10 is in pin slots 0 "
                     "and 61 [duplicate-gpio]\n",
                     1});
    // GPIO 11 keeps duplicate-gpio quiet, so input 200 is the only thing to report.
    cases.push_back({"matrix-range", Image(Table(v1()).pin(1, {11, 0xFF, 0, 200, 0xFF, 0xFF})).bytes(),
                     "oem.bin: table 0 (hw 0x00000001), offset 202: error: pin slot 1 (GPIO 11) "
                     "names input 200, beyond the matrix's 95 [matrix-range]\n",
                     1});
    {
        // The second table is whole and has another version, and only its length is made 0. A run
        // without checks must still accept the image, as the loop below asserts for each case.
        Image img(v1());
        img.full(Table(v1()).hw_version(2)).length(0);
        cases.push_back({"full-length", img.bytes(),
                         "oem.bin: table 1 (hw 0x00000002), offset 1031: error: a table stored "
                         "whole has length 0, not 626: a device steps elsewhere [full-length]\n",
                         1});
    }
    {
        // Tables 0 and 1 share version 1, but table 1 has a dma entry more. Table 2 names version
        // 1 as its base, so it matters which of the two is taken: the finding says that the walk
        // uses table 0 and a device table 1, and that the results differ. Without the extra entry
        // the two bodies would be alike and there would be nothing to disagree about.
        Image img(v1());
        img.full(Table(v1()).hw_version(1).entry(&iot_board_info_v1_t::dma, 3, 1, 1));
        img.diff(Table(v1()).hw_version(2).mode(1).diff_hw_ver(1), v1());
        cases.push_back({"base-disagree", img.bytes(),
                         "oem.bin: table 2 (hw 0x00000002), offset 1673: error: the walk rebuilds "
                         "it on table 0, a device on table 1, and their bodies differ "
                         "[base-disagree]\n",
                         1});
    }
    // Two bytes after the only table. Offset 1031 is the end of that table, the same place where
    // the full-length case has its table 1. This is the one case with a warning, so it passes and
    // has no summary.
    cases.push_back({"trailing-bytes", Image(v1()).bytes() + bytes({0, 0}),
                     "oem.bin: offset 1031: warning: 2 byte(s) follow the last table "
                     "[trailing-bytes]\n",
                     0});
    for (const ImageCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The reference for the comparison below. An image that cannot be parsed without checks
        // makes the rest of the case meaningless, so this is an assertion, which ends the test at
        // once and skips the remaining cases.
        ToolRun plain = run_oem_tool({"--hw-ver=none", "--parse=oem.bin"}, {{"oem.bin", c.image}});
        ASSERT_EQ(plain.status, 0) << plain.err;
        ToolRun run = run_oem_tool({"--check", "--hw-ver=none", "--parse=oem.bin"},
                                   {{"oem.bin", c.image}});
        EXPECT_EQ(run.out, plain.out);
        // Fits because each failing case has exactly one error and no warning. A case with more
        // findings would need its own counts.
        std::string summary = c.status ? "oem.bin: the checks found 1 error(s) and 0 warning(s)\n"
                                       : "";
        EXPECT_EQ(run.err, c.err + summary);
        EXPECT_EQ(run.status, c.status);
        // The other reports of an image run the same checks after them.
        for (const char *action : {"--json=oem.bin", "--pinmap=oem.bin"}) {
            // A failing check does not hold back a report, unlike the image of a compile: the
            // output must be there even when the status is 1. Its content is not compared here,
            // only the findings and the status, which must equal those of --parse.
            ToolRun report = run_oem_tool({"--check", "--hw-ver=none", action},
                                          {{"oem.bin", c.image}});
            EXPECT_EQ(report.err, c.err + summary) << action;
            EXPECT_EQ(report.status, c.status) << action;
            EXPECT_NE(report.out, "") << action;
        }
    }
}

} // namespace
