// Which pin slot a GPIO lands in: the first slot that already holds it,
// else the first free one, in whichever table the line edits. The
// compiler keeps an index of each table's slots, so these boards are the
// corners where an index can drift from the slots it stands for: a GPIO
// given again, slots a differential table inherits, a base taken twice,
// a new table after a full one, all 62 slots in use.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "run_tool.h"

namespace {

// The GPIO of every used slot of table `index` of a compiled image, in
// slot order; a compiled table's used slots are slots 0 to k.
std::vector<int> slot_gpios(const std::string &image, size_t index)
{
    std::vector<image::ChainTable> chain = image::read_chain(image);
    std::vector<int> gpios;
    if (index >= chain.size())
        return gpios;
    const std::string &table = chain[index].complete;
    for (size_t slot = 0; slot < 62; slot++) {
        unsigned char gpio = (unsigned char)table[image::kHeaderLen + 6 * slot];
        if (gpio == 0xFF)
            break;
        gpios.push_back(gpio);
    }
    return gpios;
}

std::string table_lines(int version, int base)
{
    std::string lines = "rc_hdr\n    hw_ver " + std::to_string(version) + "\n";
    if (base == 0)
        return lines + "    mode 0\n";
    return lines + "    mode 1\n    d_hw_ver " + std::to_string(base) + "\n";
}

// Allotment lines for the GPIOs from `first` to `last`.
std::string gpio_lines(int first, int last)
{
    std::string lines = "gpio\n";
    for (int g = first; g <= last; g++)
        lines += "    " + std::to_string(g) + " 0 0\n";
    return lines;
}

std::vector<int> gpio_range(int first, int last)
{
    std::vector<int> gpios;
    for (int g = first; g <= last; g++)
        gpios.push_back(g);
    return gpios;
}

std::vector<int> plus(std::vector<int> gpios, std::initializer_list<int> more)
{
    gpios.insert(gpios.end(), more);
    return gpios;
}

TEST(PinSlots, EachGpioLandsInItsSlot)
{
    const std::string uart = "uart\n    0 0 1\n";
    const std::string full = table_lines(1, 0) + gpio_lines(0, 61);
    const std::string four = table_lines(1, 0) + gpio_lines(1, 4);
    const struct {
        const char *what;
        std::string board;
        size_t table;
        std::vector<int> gpios;
    } cases[] = {
        {"a GPIO given again keeps its slot",
         table_lines(1, 0) + gpio_lines(5, 5) + "    7 0 0\n" + uart + "    tx 7\n    rx 5\n    tx 9\n",
         0, {5, 7, 9}},
        {"a pin line first, then its allotment",
         table_lines(1, 0) + uart + "    tx 12\ngpio\n    3 0 0\n    12 1 0\n", 0, {12, 3}},
        {"a differential table finds the slots it inherits",
         table_lines(1, 0) + gpio_lines(5, 6) + table_lines(2, 1) + uart + "    tx 6\n    rx 8\n",
         1, {5, 6, 8}},
        {"a later table of the chain finds the slots of both before it",
         table_lines(1, 0) + gpio_lines(5, 6) + table_lines(2, 1) + gpio_lines(8, 8) +
             table_lines(3, 2) + uart + "    tx 8\n    rx 5\n    rts 2\n",
         2, {5, 6, 8, 2}},
        // The second d_hw_ver copies a body of four slots over one of five.
        {"a second base replaces the slots of the first",
         four + table_lines(2, 1) + gpio_lines(9, 9) + table_lines(3, 2) + "    d_hw_ver 1\n" +
             uart + "    tx 20\n    rx 9\n",
         2, {1, 2, 3, 4, 20, 9}},
        {"a new table starts with every slot free", full + table_lines(2, 0) + uart + "    tx 70\n",
         1, {70}},
        {"62 slots in use: a GPIO given again still has its slot",
         full + uart + "    tx 61\n    rx 0\ngpio\n    30 1 1\n", 0, gpio_range(0, 61)},
        {"62 slots inherited: the same",
         full + table_lines(2, 1) + uart + "    tx 61\n", 1, gpio_range(0, 61)},
        {"the 62nd slot taken by a differential table",
         table_lines(1, 0) + gpio_lines(0, 60) + table_lines(2, 1) + uart + "    tx 99\n", 1,
         plus(gpio_range(0, 60), {99})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(slot_gpios(compiled_image(c.board), c.table), c.gpios) << c.what;
}

// The line number of the last line of a board.
std::string last_line(const std::string &board)
{
    int lines = 0;
    for (char ch : board)
        lines += ch == '\n';
    return std::to_string(lines);
}

TEST(PinSlots, A63rdGpioFindsNoSlot)
{
    const std::string full = table_lines(1, 0) + gpio_lines(0, 61);
    const std::string uart = "uart\n    0 0 1\n";
    const std::string boards[] = {
        full + uart + "    tx 61\n    rx 62\n",
        full + table_lines(2, 1) + uart + "    tx 3\n    rx 99\n",
        table_lines(1, 0) + gpio_lines(0, 60) + table_lines(2, 1) + gpio_lines(70, 71),
        full + table_lines(2, 0) + gpio_lines(60, 121) + "    122 0 0\n",
    };
    for (const std::string &board : boards)
        expect_refused({"63rd GPIO", board,
                        "not enough structural space, line:" + last_line(board) + "\n"});
}

} // namespace
