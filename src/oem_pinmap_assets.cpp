// The pin map's style sheet, script and Content-Security-Policy, and the
// free cells of its grids. All of it is constant: the compiler hashes the
// style and the script into the policy and writes the free cells once.
#include "oem_pinmap_assets.h"

#include "oem_pinmap_sha256.h"

// The style never changes with the image: colours come from the classes
// k0..k11 (instances) and kg (a pin without an instance), which name the
// colour that a pin's cell, a swatch or a legend item shows, j0..j11 (the
// right half of a grid cell whose pin has a second instance) and mb/mp
// (the two change marks). A grid is a CSS grid of 16 columns: its cells
// take their places in the order they are written, and its text grows with
// the section's width, from 8.5 px in cells of 72 to 10.75 px in cells of 92.
// Nothing on the page uses a style attribute, so the hash of this one
// element is all the policy has to allow.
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
    "section.table{container-type:inline-size}\n"
    ".grid{display:grid;grid-template-columns:repeat(16,minmax(72px,92px));"
    "grid-auto-rows:72px;gap:4px;font-size:clamp(8.5px,0.7cqw,10.75px);line-height:1.18}\n"
    ".grid>i,.grid>b{display:block;padding:2px 1px 2px 3px;border:1px solid #ccc;overflow:hidden;"
    "white-space:pre;text-overflow:ellipsis;font-style:normal;font-weight:normal}\n"
    ".grid>i{color:#999}\n"
    ".grid>b{border-color:#666}\n"
    ".grid>b>i{font-style:normal;font-weight:bold;font-size:1.18em}\n"
    ".grid .mk{font-size:0.9em;line-height:1.2}\n"
    ".pin{cursor:default}\n"
    ".pin:focus{outline:3px solid #000;outline-offset:1px}\n"
    ".k0{--k:#8ecdf0}\n"
    ".k1{--k:#ffc680}\n"
    ".k2{--k:#9fe09a}\n"
    ".k3{--k:#f5a3a3}\n"
    ".k4{--k:#c9b3f2}\n"
    ".k5{--k:#f5e27a}\n"
    ".k6{--k:#7fdccf}\n"
    ".k7{--k:#d9c2a0}\n"
    ".k8{--k:#c4e37c}\n"
    ".k9{--k:#a9bde0}\n"
    ".k10{--k:#f2c4e6}\n"
    ".k11{--k:#b5e8f5}\n"
    ".kg{--k:#e4e4e4}\n"
    ".j0{--j:#8ecdf0}\n"
    ".j1{--j:#ffc680}\n"
    ".j2{--j:#9fe09a}\n"
    ".j3{--j:#f5a3a3}\n"
    ".j4{--j:#c9b3f2}\n"
    ".j5{--j:#f5e27a}\n"
    ".j6{--j:#7fdccf}\n"
    ".j7{--j:#d9c2a0}\n"
    ".j8{--j:#c4e37c}\n"
    ".j9{--j:#a9bde0}\n"
    ".j10{--j:#f2c4e6}\n"
    ".j11{--j:#b5e8f5}\n"
    ".pin,.compare td,.sw,.legend li[class]::before{background-color:var(--k)}\n"
    ".pin{background-image:linear-gradient(90deg,transparent 50%,var(--j) 50%)}\n"
    ".mb{background-color:#d1007a}\n"
    ".mp{background-color:#1d3fbf}\n"
    "span.mk{display:inline-block;min-width:1.2em;margin-left:4px;color:#fff;font-size:11px;"
    "font-weight:bold;text-align:center;border-radius:2px}\n"
    "span.sw,.legend li[class]::before{content:\"\";display:inline-block;width:1.1em;"
    "height:1.1em;margin-right:6px;"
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
    "@media screen{section{content-visibility:auto;contain-intrinsic-size:auto 900px}}\n"
    "@media print{\n"
    "body{max-width:none;padding:0;font-size:10pt}\n"
    "nav,#filter{display:none}\n"
    "section{break-before:page}\n"
    "h2,h3{break-after:avoid}\n"
    "tr,.grid{break-inside:avoid}\n"
    "thead th{position:static}\n"
    ".scroll,.scroll.rows{overflow:visible;max-height:none}\n"
    ".grid{grid-template-columns:repeat(16,minmax(0,1fr));grid-auto-rows:34px;gap:2px;"
    "font-size:5px}\n"
    ".grid>i,.grid>b{padding:1px 2px}\n"
    "th,td{overflow-wrap:anywhere}\n"
    ".compare td{min-width:0}\n"
    "a{color:inherit;text-decoration:none}\n"
    ".pin:focus{outline:none}\n"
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
    "    if (!from.classList || !from.classList.contains(\"pin\") ||\n"
    "        !from.parentElement.classList.contains(\"grid\")) return;\n"
    "    pins = Array.prototype.slice.call(from.parentElement.querySelectorAll(\".pin\"));\n"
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

typedef struct _csp_text_t {
    char text[CSP_MAX];
    size_t len;
} csp_text_t;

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
    csp_append(c, sha256_base64(style_text, sizeof style_text - 1).text);
    csp_append(c, "'; script-src 'sha256-");
    csp_append(c, sha256_base64(script_text, sizeof script_text - 1).text);
    csp_append(c, "'; base-uri 'none'; form-action 'none'");
    return c;
}

static constexpr csp_text_t csp = make_csp();

const char *const pinmap_style = style_text;
const size_t pinmap_style_len = sizeof style_text - 1;
const char *const pinmap_script = script_text;
const size_t pinmap_script_len = sizeof script_text - 1;
const char *const pinmap_csp = csp.text;
const size_t pinmap_csp_len = csp.len;

/* ---------------------------------------------------------- free cells */

#define FREE_CELLS_TEXT 1536 // "<i>127</i>" and the shorter ones before it

typedef struct _free_cells_t {
    char text[FREE_CELLS_TEXT];
    uint16_t start[GRID_GPIOS + 1]; // where each cell starts
} free_cells_t;

constexpr size_t put_piece(free_cells_t &f, size_t at, const char *piece)
{
    for (size_t i = 0; piece[i]; i++)
        f.text[at++] = piece[i];
    return at;
}

constexpr size_t put_number(free_cells_t &f, size_t at, unsigned value)
{
    char digits[4] = {};
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        f.text[at++] = digits[--count];
    return at;
}

// <i>N</i> for each GPIO, one after the other: a free cell shows its
// number; the grid's columns give every cell its place.
constexpr free_cells_t draw_free_cells()
{
    free_cells_t f = {};
    size_t at = 0;
    for (unsigned gpio = 0; gpio < GRID_GPIOS; gpio++) {
        f.start[gpio] = (uint16_t)at;
        at = put_piece(f, at, "<i>");
        at = put_number(f, at, gpio);
        at = put_piece(f, at, "</i>");
    }
    f.start[GRID_GPIOS] = (uint16_t)at;
    return f;
}

static constexpr free_cells_t free_cells = draw_free_cells();

const char *pinmap_free_cells(uint32_t first, uint32_t end, size_t *len)
{
    *len = (size_t)(free_cells.start[end] - free_cells.start[first]);
    return free_cells.text + free_cells.start[first];
}
