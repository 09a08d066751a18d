// The pin map page of a small chain, compared whole with a golden file: it
// shows each kind of cell text, the tooltips, the legend, the cores, the
// "Stored" and "Changed" cells, GPIO 127 and 128 on either side of the
// grid's end, a second slot of one GPIO and two tables that repeat the pins
// of the one before them. A few texts that chain cannot
// show are pinned beside it.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpio_mtx_sig.h"
#include "golden_file.h"
#include "image_builder.h"
#include "run_tool.h"

namespace {

using image::Image;
using image::Table;

constexpr uint8_t kNone = 0xFF;

// gpio, core, func, inid, outid, purpose
iot_pin_cfg_v1_t slot(uint8_t gpio, uint8_t core, uint8_t func, uint8_t inid, uint8_t outid,
                      uint8_t purpose)
{
    return {gpio, core, func, inid, outid, purpose};
}

// Version 1 in the block: one pin of each kind a cell tells apart.
Table block_table()
{
    return Table()
        .hw_version(1)
        .mode(0)
        // an output whose instance's entry and own slot name different cores
        .pin(0, slot(0, 1, 0, kNone, GPIO_MTX_UART0_TXD_OUT, kNone))
        // an input with a purpose, its slot naming no core
        .pin(1, slot(1, kNone, 0, GPIO_MTX_UART0_RXD_IN, kNone, 5))
        // both directions of one signal, its instance's entry naming no core
        .pin(2, slot(2, kNone, 0, GPIO_MTX_I2C0_SDA_IN, GPIO_MTX_I2C0_SDA_OUT, kNone))
        // a plain GPIO, and a function without a signal
        .pin(3, slot(3, 2, kNone, kNone, kNone, kNone))
        .pin(4, slot(4, kNone, 3, kNone, kNone, kNone))
        // the input of one instance and the output of another
        .pin(5, slot(5, kNone, 0, GPIO_MTX_UART1_RXD_IN, GPIO_MTX_UART0_TXD_OUT, kNone))
        // a LED output past the ledc entries, and a zc signal: no entry
        .pin(6, slot(6, kNone, 0, kNone, GPIO_MTX_LED10_OUT, kNone))
        .pin(7, slot(9, 0, 0, GPIO_MTX_MAC_ZC_UP_PHASE_0, kNone, kNone))
        // a matrix name without a signal word, too long for one cell line,
        // and a number past the matrix
        .pin(8, slot(12, 0, 0, kNone, GPIO_MTX_SIG_PWM0_DOUT, kNone))
        .pin(9, slot(13, 0, 0, 250, kNone, kNone))
        // the last cell of the grid, the first GPIO past it, a second slot
        .pin(10, slot(127, 0, kNone, kNone, kNone, kNone))
        .pin(11, slot(128, 1, kNone, kNone, kNone, kNone))
        .pin(13, slot(3, 3, kNone, kNone, kNone, kNone))
        .entry(&iot_board_info_v1_t::uart, 0, 0, 1)
        .entry(&iot_board_info_v1_t::uart, 1, 1, kNone)
        .entry(&iot_board_info_v1_t::i2c, 0, kNone, 2)
        .entry(&iot_board_info_v1_t::spinlock, 0, 1, 2);
}

// Version 2 on version 1: a pin rerouted, a slot freed, a purpose changed
// (which is no change of routing), an instance handed to another core.
// Version 3 stored whole: version 1 with one slot's core changed.
// Versions 4 (stored as no differences from 3) and 5 (stored whole) have
// the pins and entries of version 3.
std::string chain_image()
{
    Table v1 = block_table();
    Table v2 = Table(v1)
                   .hw_version(2)
                   .mode(1)
                   .diff_hw_ver(1)
                   .pin(0, slot(0, 1, 0, kNone, GPIO_MTX_UART1_TXD_OUT, kNone))
                   .pin(1, slot(1, kNone, 0, GPIO_MTX_UART0_RXD_IN, kNone, 6))
                   .pin(4, slot(kNone, kNone, kNone, kNone, kNone, kNone))
                   .entry(&iot_board_info_v1_t::uart, 1, 0, kNone);
    Table v3 = Table(v1).hw_version(3).pin(10, slot(127, 2, kNone, kNone, kNone, kNone));
    Image img(v1);
    img.board_id(36).module_type(2).vendor("XW").resource_version(3);
    img.diff(v2, v1);
    img.full(v3);
    Table v4 = Table(v3).hw_version(4).mode(1).diff_hw_ver(3);
    img.diff(v4, v3);
    img.full(Table(v3).hw_version(5));
    return img.bytes();
}

ToolRun pinmap_of(const std::string &img, const std::string &name = "oem.bin")
{
    return run_oem_tool({"--pinmap=" + name}, {{name, img}});
}

TEST(PinmapGolden, ThreeTableChain)
{
    ToolRun run = pinmap_of(chain_image());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    golden::expect_matches("pinmap_three_tables.html", run.out);
}

// Texts of boards the golden chain does not hold.
TEST(PinmapTexts, WhatTheGoldenChainCannotShow)
{
    struct Case {
        const char *what;
        std::string image;
        std::string text;
    } cases[] = {
        {"a table that names no core", Image(Table().hw_version(2).mode(0)).bytes(),
         "<h3>Cores</h3>\n<dl class=\"cores\"><dt>No core</dt><dd>no entry or pin slot of this "
         "table names a core</dd></dl>\n"},
        {"a file longer than the part read",
         Image(Table().hw_version(2).mode(0)).bytes() + std::string(4000, '\0'),
         "<tr><th scope=\"row\">File</th><td>oem.bin, 4097 bytes or more</td></tr>\n"},
    };
    for (const Case &c : cases) {
        ToolRun run = pinmap_of(c.image);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_NE(run.out.find(c.text), std::string::npos) << c.what;
    }
}

} // namespace
