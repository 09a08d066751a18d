// The constant parts of the pin map's page: its style sheet, its script,
// the Content-Security-Policy that allows exactly these two, and the
// drawing of the free cells of a GPIO grid.
#ifndef OEM_PINMAP_ASSETS_H
#define OEM_PINMAP_ASSETS_H

#include <stddef.h>
#include <stdint.h>

// The texts of the page's one <style> and one <script> element, and the
// policy that names them by their SHA-256 hashes.
extern const char *const pinmap_style;
extern const size_t pinmap_style_len;
extern const char *const pinmap_script;
extern const size_t pinmap_script_len;
extern const char *const pinmap_csp;
extern const size_t pinmap_csp_len;

// Colours of the peripheral instances, as the style's classes k0, k1, ...
#define PINMAP_PALETTE 12

// A GPIO grid: 16 cells a row, GPIO 0 to 127 in 8 rows, each cell drawn
// at a fixed place.
#define GRID_COLUMNS 16
#define GRID_GPIOS 128
#define GRID_PITCH_X 96
#define GRID_PITCH_Y 76
#define GRID_CELL_W 92
#define GRID_CELL_H 72

// The numbers of the free cells of GPIO `first` up to `end` (excluded),
// 0 to 128, in one piece; the grid's pattern draws every cell's outline.
const char *pinmap_free_cells(uint32_t first, uint32_t end, size_t *len);

// ` transform="translate(X,Y)"`: the place of cell `position` (0 to 127)
// of a grid.
const char *pinmap_cell_origin(uint32_t position, size_t *len);

#endif
