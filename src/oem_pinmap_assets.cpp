// The pin map's style sheet, script and Content-Security-Policy, and the
// free cells of its grids. All of it is constant: the compiler hashes the
// style and the script into the policy and draws the free cells once.
#include "oem_pinmap_assets.h"

#include "oem_pinmap_sha256.h"

// The style never changes with the image: colours come from the classes
// k0..k11 (instances), kg (a pin without an instance) and mb/mp (the two
// change marks). Nothing on the page uses a style attribute, so the hash
// of this one element is all the policy has to allow.
static constexpr char style_text[] =
    "\n"
    ":root{color-scheme:light}\n"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
    "body{font:14px/1.4 system-ui,sans-serif;color:#111;background:#fff;margin:0 auto;"
    "max-width:1580px;padding:12px 20px}\n"
    "h1{font-size:22px;margin:4px 0 10px;overflow-wrap:anywhere}\n"
    "h2{font-size:18px;margin:28px 0 8px;border-bottom:2px solid #555}\n"
    "h3{font-size:15px;margin:14px 0 6px}\n"
    "p{margin:6px 0}\n"
    "table{border-collapse:collapse;font-size:13px}\n"
    "th,td{border:1px solid #aaa;padding:2px 6px;text-align:left;vertical-align:top}\n"
    "thead th{background:#e8e8e8;position:sticky;top:0}\n"
    "tbody th{background:#f4f4f4;font-weight:normal}\n"
    ".identity th{background:#f4f4f4;font-weight:normal}\n"
    ".pass{color:#0a6b0a;font-weight:bold}\n"
    ".code{font-family:ui-monospace,monospace}\n"
    "nav ul{list-style:none;padding:0;margin:10px 0;display:flex;flex-wrap:wrap;gap:4px 18px}\n"
    "svg.grid{display:block;width:100%;min-width:1216px;height:auto;max-width:1536px}\n"
    "svg.grid text{font-size:11px;fill:#111}\n"
    "svg.grid rect{stroke:#666;stroke-width:1}\n"
    "svg.grid .fc{fill:#fff;stroke:#ccc}\n"
    "svg.grid .free text{fill:#999}\n"
    "svg.grid .n{font-size:13px;font-weight:bold}\n"
    "svg.grid .mk{stroke:none}\n"
    "svg.grid .ml{fill:#fff;font-size:10px;font-weight:bold;text-anchor:middle}\n"
    ".pin{cursor:default}\n"
    ".pin:focus{outline:3px solid #000;outline-offset:1px}\n"
    "svg .pin:focus{outline:none}\n"
    "svg .pin:focus rect.cell{stroke:#000;stroke-width:4}\n"
    ".k0{fill:#8ecdf0;background-color:#8ecdf0}\n"
    ".k1{fill:#ffc680;background-color:#ffc680}\n"
    ".k2{fill:#9fe09a;background-color:#9fe09a}\n"
    ".k3{fill:#f5a3a3;background-color:#f5a3a3}\n"
    ".k4{fill:#c9b3f2;background-color:#c9b3f2}\n"
    ".k5{fill:#f5e27a;background-color:#f5e27a}\n"
    ".k6{fill:#7fdccf;background-color:#7fdccf}\n"
    ".k7{fill:#d9c2a0;background-color:#d9c2a0}\n"
    ".k8{fill:#c4e37c;background-color:#c4e37c}\n"
    ".k9{fill:#a9bde0;background-color:#a9bde0}\n"
    ".k10{fill:#f2c4e6;background-color:#f2c4e6}\n"
    ".k11{fill:#b5e8f5;background-color:#b5e8f5}\n"
    ".kg{fill:#e4e4e4;background-color:#e4e4e4}\n"
    ".mb{fill:#d1007a;background-color:#d1007a}\n"
    ".mp{fill:#1d3fbf;background-color:#1d3fbf}\n"
    "span.mk{display:inline-block;min-width:1.2em;margin-left:4px;color:#fff;font-size:11px;"
    "font-weight:bold;text-align:center;border-radius:2px}\n"
    "span.sw{display:inline-block;width:1.1em;height:1.1em;margin-right:6px;"
    "vertical-align:-0.2em;border:1px solid #666}\n"
    "span.sw+span.sw{margin-left:-4px}\n"
    ".legend{list-style:none;padding:0;margin:4px 0;display:flex;flex-wrap:wrap;gap:2px 20px}\n"
    ".cores dt{font-weight:bold;margin-top:4px}\n"
    ".cores dd{margin:0 0 0 20px}\n"
    ".scroll{overflow-x:auto}\n"
    ".scroll.rows{overflow:auto;max-height:90vh}\n"
    ".compare td{min-width:7em}\n"
    ".compare td.free{color:#999}\n"
    "#filter{font:inherit;padding:3px 6px;width:24em;max-width:100%}\n"
    "tr[hidden]{display:none}\n"
    "@media print{\n"
    "body{max-width:none;padding:0;font-size:10pt}\n"
    "nav,#filter{display:none}\n"
    "section{break-before:page}\n"
    "h2,h3{break-after:avoid}\n"
    "tr,svg.grid{break-inside:avoid}\n"
    "thead th{position:static}\n"
    ".scroll,.scroll.rows{overflow:visible;max-height:none}\n"
    "svg.grid{min-width:0}\n"
    "th,td{overflow-wrap:anywhere}\n"
    ".compare td{min-width:0}\n"
    "a{color:inherit;text-decoration:none}\n"
    ".pin:focus{outline:none}\n"
    "svg .pin:focus rect.cell{stroke:#666;stroke-width:1}\n"
    "}\n";

// Filtering of the list of all pins, and arrow keys in a grid: left and
// right step through its pins in GPIO order, up and down go to the nearest
// pin in that direction. Every pin and attribute is in the page already.
static constexpr char script_text[] =
    "\n"
    "\"use strict\";\n"
    "(function () {\n"
    "  var filter = document.getElementById(\"filter\");\n"
    "  var rows = document.querySelectorAll(\"#pin-list tbody tr\");\n"
    "  filter.hidden = false;\n"
    "  filter.addEventListener(\"input\", function () {\n"
    "    var words = filter.value.toLowerCase().split(/\\s+/).filter(Boolean);\n"
    "    rows.forEach(function (row) {\n"
    "      var text = row.textContent.toLowerCase();\n"
    "      row.hidden = !words.every(function (w) { return text.indexOf(w) >= 0; });\n"
    "    });\n"
    "  });\n"
    "  function centre(e) {\n"
    "    var r = e.getBoundingClientRect();\n"
    "    return [r.left + r.width / 2, r.top + r.height / 2];\n"
    "  }\n"
    "  function nearest(pins, from, dy) {\n"
    "    var a = centre(from), best = null, cost = Infinity;\n"
    "    pins.forEach(function (pin) {\n"
    "      var b = centre(pin), along = (b[1] - a[1]) * dy, c;\n"
    "      if (along < 1) return;\n"
    "      c = Math.abs(b[0] - a[0]) * 100 + along;\n"
    "      if (c < cost) { cost = c; best = pin; }\n"
    "    });\n"
    "    return best;\n"
    "  }\n"
    "  document.addEventListener(\"keydown\", function (event) {\n"
    "    var from = event.target, pins, at, to = null;\n"
    "    if (!(from instanceof SVGElement) || !from.classList.contains(\"pin\")) return;\n"
    "    pins = Array.prototype.slice.call(from.ownerSVGElement.querySelectorAll(\".pin\"));\n"
    "    at = pins.indexOf(from);\n"
    "    if (event.key === \"ArrowLeft\") to = pins[at - 1];\n"
    "    else if (event.key === \"ArrowRight\") to = pins[at + 1];\n"
    "    else if (event.key === \"ArrowUp\") to = nearest(pins, from, -1);\n"
    "    else if (event.key === \"ArrowDown\") to = nearest(pins, from, 1);\n"
    "    else return;\n"
    "    event.preventDefault();\n"
    "    if (to) to.focus();\n"
    "  });\n"
    "})();\n";

/* ------------------------------------------------------------- policy */

#define CSP_MAX 256

// The buffer starts zeroed and len counts the bytes written, so the text ends in a NUL as long as
// len stays below CSP_MAX. With 44 base64 characters for each hash, the policy takes 186 bytes.
typedef struct _csp_text_t {
    char text[CSP_MAX];
    size_t len;
} csp_text_t;

// Copies piece without its NUL and moves len on, so calls must come in the order of the finished
// policy. There is no bounds test: make_csp runs as a constant expression, where a write past text
// stops the build.
constexpr void csp_append(csp_text_t &c, const char *piece)
{
    for (size_t i = 0; piece[i]; i++)
        c.text[c.len++] = piece[i];
}

// Nothing but the page's own style and script; base-uri and form-action
// do not fall back to default-src, so they are closed by name.
constexpr csp_text_t make_csp()
{
    csp_text_t c = {};
    csp_append(c, "default-src 'none'; style-src 'sha256-");
    // The length leaves out the array's NUL, because a browser hashes exactly the bytes between
    // the style tags. The leading newline of style_text is part of them. The page has to emit
    // pinmap_style_len bytes unchanged, or the hash no longer matches and the browser drops the
    // style.
    csp_append(c, sha256_base64(style_text, sizeof style_text - 1).text);
    csp_append(c, "'; script-src 'sha256-");
    // The same rule holds for the script: any byte changed or added inside its element makes the
    // browser refuse to run it.
    csp_append(c, sha256_base64(script_text, sizeof script_text - 1).text);
    csp_append(c, "'; base-uri 'none'; form-action 'none'");
    return c;
}

// Being constexpr, this is worked out during the build, so an edit to the style or the script
// changes the policy with it and no hash has to be kept by hand.
static constexpr csp_text_t csp = make_csp();

// A const at namespace scope is private to its source unless an extern declaration came before it,
// so these names can be linked from elsewhere only if the included header declares them.
const char *const pinmap_style = style_text;
const size_t pinmap_style_len = sizeof style_text - 1;
const char *const pinmap_script = script_text;
const size_t pinmap_script_len = sizeof script_text - 1;
const char *const pinmap_csp = csp.text;
const size_t pinmap_csp_len = csp.len;

/* ---------------------------------------------------------- free cells */

#define FREE_CELLS_TEXT 4608

// The cells' markup lies back to back in text, without separators or a NUL after each cell. Cell i
// runs from start[i] up to start[i + 1], which is why start has one entry more than there are
// cells. Offsets up to FREE_CELLS_TEXT fit in 16 bits, so a larger buffer must stay below 65536.
typedef struct _free_cells_t {
    char text[FREE_CELLS_TEXT];
    uint16_t start[GRID_GPIOS + 1]; // where each cell's drawing starts
} free_cells_t;

// Returns the position after the piece, which the caller passes to the next call. The piece's NUL
// is not copied. Text that outgrows the buffer fails the build, since this runs in a constant
// expression.
constexpr size_t put_piece(free_cells_t &f, size_t at, const char *piece)
{
    for (size_t i = 0; piece[i]; i++)
        f.text[at++] = piece[i];
    return at;
}

// Writes value in decimal. Four digits is the limit of the scratch array, so coordinates and GPIO
// numbers must stay below 10000.
constexpr size_t put_number(free_cells_t &f, size_t at, unsigned value)
{
    char digits[4] = {};
    int count = 0;
    // The digits come out lowest first: 532 is stored as 2, 3, 5 and the second loop writes them
    // backwards. Testing value at the end lets 0 still give one digit.
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        f.text[at++] = digits[--count];
    return at;
}

// <text x=".." y="..">N</text> for each GPIO, one after the other: the
// number of a free cell, whose outline the grid's pattern draws.
constexpr free_cells_t draw_free_cells()
{
    free_cells_t f = {};
    size_t at = 0;
    for (unsigned gpio = 0; gpio < GRID_GPIOS; gpio++) {
        // The operators bind from left to right, so this is (gpio % GRID_COLUMNS) * GRID_PITCH_X.
        // GPIO GRID_COLUMNS thus lands at x 0 and y GRID_PITCH_Y, the start of the second row.
        // place_cells uses the same formula, which keeps both sets of cells on one grid.
        unsigned x = gpio % GRID_COLUMNS * GRID_PITCH_X, y = gpio / GRID_COLUMNS * GRID_PITCH_Y;
        // Taken before the cell writes anything. GPIO 0 becomes <text x="6" y="17">0</text>, 27
        // bytes, so the next cell starts at 27.
        f.start[gpio] = (uint16_t)at;
        at = put_piece(f, at, "<text x=\"");
        at = put_number(f, at, x + 6);
        at = put_piece(f, at, "\" y=\"");
        // In SVG the y of a text is its baseline, not its top edge, so the number stands above
        // this point.
        at = put_number(f, at, y + 17);
        at = put_piece(f, at, "\">");
        at = put_number(f, at, gpio);
        at = put_piece(f, at, "</text>");
    }
    // The closing entry gives the last cell an end, and lets a caller pass GRID_GPIOS as the end
    // of a range.
    f.start[GRID_GPIOS] = (uint16_t)at;
    return f;
}

static constexpr free_cells_t free_cells = draw_free_cells();

// Gives the cells from first up to but not including end as one run, found by two lookups with no
// copying. It needs first <= end <= GRID_GPIOS; equal values give length 0. The result belongs to
// the constant table and must be used with *len, because the next cell's markup follows directly.
const char *pinmap_free_cells(uint32_t first, uint32_t end, size_t *len)
{
    *len = (size_t)(free_cells.start[end] - free_cells.start[first]);
    return free_cells.text + free_cells.start[first];
}

/* --------------------------------------------------------- cell places */

#define ORIGIN_MAX 32 // ` transform="translate(1440,532)"` and its NUL

// Each position has a row of its own with a fixed width, so no offset table is needed, only the
// length of the text in the row. ORIGIN_MAX must stay within what a uint8_t can count.
typedef struct _cell_origins_t {
    char text[GRID_GPIOS][ORIGIN_MAX];
    uint8_t len[GRID_GPIOS];
} cell_origins_t;

// Works like put_piece but on a single row, with at counted from the start of that row. Running
// past the row's end fails the build.
constexpr size_t put_origin_piece(char *text, size_t at, const char *piece)
{
    for (size_t i = 0; piece[i]; i++)
        text[at++] = piece[i];
    return at;
}

// The digits are collected lowest first and written in reverse, as in put_number, with the same
// limit of four digits and a single 0 for zero.
constexpr size_t put_origin_number(char *text, size_t at, unsigned value)
{
    char digits[4] = {};
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        text[at++] = digits[--count];
    return at;
}

// Builds the transform attribute for each place in the grid. Place 0 gives translate(0,0): n goes
// 22, 23, 24, 25 and ends at 27, which becomes its length.
constexpr cell_origins_t place_cells()
{
    cell_origins_t c = {};
    for (unsigned at = 0; at < GRID_GPIOS; at++) {
        // The leading space is part of the text, so it can be put straight after a tag name or
        // another attribute.
        size_t n = put_origin_piece(c.text[at], 0, " transform=\"translate(");
        n = put_origin_number(c.text[at], n, at % GRID_COLUMNS * GRID_PITCH_X);
        n = put_origin_piece(c.text[at], n, ",");
        n = put_origin_number(c.text[at], n, at / GRID_COLUMNS * GRID_PITCH_Y);
        n = put_origin_piece(c.text[at], n, ")\"");
        c.len[at] = (uint8_t)n;
    }
    return c;
}

static constexpr cell_origins_t cell_origins = place_cells();

// position counts cells row by row from 0 and must be below GRID_GPIOS, as nothing tests it here.
// Use the length given in *len to delimit the text.
const char *pinmap_cell_origin(uint32_t position, size_t *len)
{
    *len = cell_origins.len[position];
    return cell_origins.text[position];
}
