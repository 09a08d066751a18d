// The constant parts of the pin map's page: its style sheet, its script,
// the Content-Security-Policy that allows exactly these two, and the free
// cells of a GPIO grid.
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

// A GPIO grid: GPIO 0 to 127, 16 cells a row (the style's columns).
#define GRID_GPIOS 128

// The free cells of GPIO `first` up to `end` (excluded), 0 to 128, in one
// piece.
const char *pinmap_free_cells(uint32_t first, uint32_t end, size_t *len);

#endif
