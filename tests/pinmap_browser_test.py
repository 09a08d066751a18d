#!/usr/bin/env python3
"""The pin map of every bundled example, in headless Chromium.

For each examples/*.cfg, a small chain of its own and a board of 128
tables: compile it, print its --parse= report and its --pinmap= page,
load the page in Chromium over the DevTools protocol (on a pipe, no port)
and check what the page shows against what the report says:

- the grid cells with data attributes are the used pin slots of each
  table, and each one's values agree with the report's pin and peripheral
  lines, with its table's on the section that holds it;
- the changed-from-base and changed-from-previous flags, and the marks of
  the comparison's free cells, are what the tables' bytes give; the
  comparison leaves empty the cells that carry what the one to their left
  does, and the list holds every slot of table 0 and of each later table
  the slots that differ from the table before it and those it frees, each
  row with the report's values;
- no console error, no script exception, no Content-Security-Policy
  violation;
- a screenshot of a grid is not blank, and the highlight colour shows
  inside a changed pin;
- the filter of the list and the arrow keys of a grid work, pins take the
  focus visibly, and printing hides what only a screen needs;
- at 420 and 1400 px wide nothing but the scroll boxes' contents is wider
  than the window and the grid cells stay legible; printed at the width of
  an A4 sheet nothing is wider than the page;
- the same for two boards of 128 tables, whose pages are at most
  2,000,000 bytes: one of whose tables most repeat the one before them (a
  table with the pins of the one before it names the table that shows them
  and has no pin elements), and the largest, whose tables all differ.

The pin-to-instance rule is taken from the matrix enumerator names in
include/gpio_mtx_sig.h, not from the program.

Exit status 77 (skipped) when Chromium cannot be found, unless
OEM_TOOL_REQUIRE_BROWSER is set, then 1.

    pinmap_browser_test.py --tool OEM_TOOL --source SOURCE_DIR
    pinmap_browser_test.py --screenshot PAGE.html OUT.png [--section ID] [--width N]
    pinmap_browser_test.py --limits-board OUT.cfg
    pinmap_browser_test.py --load-time PAGE.html [--runs N]
"""

import argparse
import base64
import fcntl
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
HIGHLIGHT_BASE = (0xD1, 0x00, 0x7A)  # the style's .mb colour
HIGHLIGHT_PREV = (0x1D, 0x3F, 0xBF)  # .mp
NONE = 255

# Entries per category in a resource table, for the categories whose
# instances carry signals; zc and pa have none.
ENTRIES = {"uart": 8, "pwm": 12, "ledc": 8, "spi": 4, "i2c": 4}


def find_chromium():
    named = os.environ.get("CHROMIUM")
    if named:
        return named if shutil.which(named) else None
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


# ------------------------------------------------------------- DevTools


class Browser:
    """Chromium with its DevTools protocol on fds 3 and 4."""

    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="pinmap-chromium-")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        to_child, self.to_browser = self._pipe()
        self.from_browser, from_child = self._pipe()
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + self.profile,
                "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("about:blank")

        def give_pipes():
            os.dup2(to_child, 3)
            os.dup2(from_child, 4)

        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log, pass_fds=(3, 4), preexec_fn=give_pipes)
        os.close(to_child)
        os.close(from_child)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    @staticmethod
    def _pipe():
        # Above fd 4, so that moving them to 3 and 4 in the child cannot
        # overwrite one with the other.
        ends = []
        for fd in os.pipe():
            ends.append(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10))
            os.close(fd)
        return ends

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from Chromium")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise EOFError("Chromium closed its DevTools pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._receive(deadline)
            if answer.get("id") != self.next_id:
                self.events.append(answer)
                continue
            if "error" in answer:
                raise RuntimeError("%s: %s" % (method, answer["error"]))
            return answer.get("result", {})

    def wait_for(self, method, session, timeout=60):
        deadline = time.monotonic() + timeout
        for event in self.events:
            if event.get("method") == method and event.get("sessionId") == session:
                return event
        while True:
            event = self._receive(deadline)
            self.events.append(event)
            if event.get("method") == method and event.get("sessionId") == session:
                return event

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
            self.proc.wait(timeout=20)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# Scripts from DevTools run whatever the page's policy says; this one
# records every violation of it before the page's own elements load.
VIOLATION_RECORDER = """
window.__violations = [];
document.addEventListener('securitypolicyviolation', function (e) {
  window.__violations.push(e.violatedDirective + ' ' + e.blockedURI);
});
"""


class Page:
    def __init__(self, browser, path, width=1280, height=900):
        self.browser = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        for method in ("Page.enable", "Runtime.enable", "Log.enable"):
            self.call(method)
        self.call("Page.addScriptToEvaluateOnNewDocument", {"source": VIOLATION_RECORDER})
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.call("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        browser.wait_for("Page.loadEventFired", self.session)

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def resize(self, width, height=900):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def problems(self):
        """Console errors, uncaught exceptions and policy violations."""
        found = []
        for event in self.browser.events:
            if event.get("sessionId") != self.session:
                continue
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append("console: %s" % params.get("args"))
            elif method == "Runtime.exceptionThrown":
                found.append("exception: %s" % params.get("exceptionDetails"))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                found.append("log: %s" % params["entry"].get("text"))
        found += ["violation: %s" % v for v in self.evaluate("window.__violations")]
        return found

    def key(self, key, code):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent",
                      {"type": kind, "key": key, "code": key, "windowsVirtualKeyCode": code})

    def box_in_view(self, selector):
        """The page area {x, y, width, height} of the first element that
        matches, in CSS pixels, once it is in the window. A section is laid
        out and drawn only near the window (content-visibility), and the
        sections above it take their sizes as they come near it, so scroll
        to it until it stays put."""
        element = "document.querySelector(%s)" % json.dumps(selector)
        box = None
        for _ in range(50):
            self.evaluate(element + "?.scrollIntoView()")
            self.call("Runtime.evaluate", {"expression": "new Promise(r => requestAnimationFrame("
                                                         "() => requestAnimationFrame(r)))",
                                           "awaitPromise": True})
            last, box = box, self.evaluate(BOX_OF % json.dumps(selector))
            drawn = self.evaluate("!%s || %s.checkVisibility({contentVisibilityAuto: true})"
                                  % (element, element))
            if box == last and drawn:
                break
        return box

    def screenshot(self, box):
        """PNG bytes of a page area {x, y, width, height} in CSS pixels."""
        clip = dict(box, scale=1)
        data = self.call("Page.captureScreenshot",
                         {"format": "png", "clip": clip, "captureBeyondViewport": True})["data"]
        return base64.b64decode(data)


# ------------------------------------------------------------------ PNG


def png_pixels(png):
    """Width, height and the rows of (r, g, b) of an 8-bit RGB(A) PNG."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG format"
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return width, height, rows


def has_colour(rows, colour, tolerance=6):
    return any(all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))
               for row in rows for pixel in row)


# ------------------------------------------------------- what to expect


def matrix_names(source):
    """The enumerator names of the matrix inputs and outputs, by number."""
    text = open(os.path.join(source, "include", "gpio_mtx_sig.h")).read()
    names = {}
    for direction in ("IN", "OUT"):
        body = re.search(r"#define GPIO_MTX_SIGNALS_%s\(X\)(.*?)\n\n" % direction, text, re.S)
        names[direction] = re.findall(r"X\((\w+)\)", body.group(1))
    return names


# The instance a matrix signal belongs to, read from its name: the signal
# words' signals only.
INSTANCE_PATTERNS = [
    (r"GPIO_MTX_UART(\d)_(TXD|RXD|RTS|CTS)_(IN|OUT)$", "uart", None),
    (r"GPIO_MTX_SPI_M(\d)_(CS|CLK|SI|SO)_(IN|OUT)$", "spi", None),
    (r"GPIO_MTX_I2C(\d)_(SDA|SCL)_(IN|OUT)$", "i2c", None),
    (r"GPIO_MTX_PWM(\d)[AB]_OUT$", "pwm", None),
    (r"GPIO_MTX_LED(\d+)_OUT$", "ledc", None),
    (r"GPIO_MTX_MAC_ZC_(?:UP|DOWN)_PHASE_(\d)$", "zc", None),
    (r"GPIO_MTX_(?:TX|RX)_EN_([ABC])$", "pa", "ABC"),
    (r"GPIO_MTX_RX_GLNA_(\d)$", "pa", None),
]


def instance_of(name):
    for pattern, category, letters in INSTANCE_PATTERNS:
        m = re.match(pattern, name)
        if m:
            number = letters.index(m.group(1)) if letters else int(m.group(1))
            return "%s%d" % (category, number)
    return None


def parse_report(report):
    """The tables of a --parse= report: header fields, pin slots, entries."""
    tables = []
    for line in report.splitlines():
        if line.startswith("resource info,"):
            fields = dict(f.split(":") for f in line[len("resource info, "):].split(", "))
            tables.append({"hw_version": int(fields["hw_version"], 16),
                           "mode": int(fields["mode"]),
                           "diff_hw_ver": int(fields["diff hw_ver"], 16),
                           "pins": [], "entries": {}, "body": []})
        elif line.startswith("pin info,"):
            fields = dict(f.split(":") for f in line[len("pin info, "):].split(", "))
            tables[-1]["pins"].append({k: int(v) for k, v in fields.items()})
            tables[-1]["body"].append(line)
        elif " info, index:" in line:
            category, rest = line.split(" info, ")
            fields = dict(f.split(":") for f in rest.split(", "))
            tables[-1]["entries"][category + fields["index"]] = int(fields["core"])
            tables[-1]["body"].append(line)
    for k, table in enumerate(tables):
        # A table with the body of the one before it shows no pins of its
        # own: the first table of its run of equal bodies shows them.
        table["pins_of"] = k
        if k > 0 and table["body"] == tables[k - 1]["body"]:
            table["pins_of"] = tables[k - 1]["pins_of"]
        table["base"] = None
        if k > 0 and table["mode"] != 0:
            table["base"] = next(j for j in range(k)
                                 if tables[j]["hw_version"] == table["diff_hw_ver"])
    return tables


def expected_pins(tables, names):
    """Per table, per slot: what its element must carry."""
    for table in tables:
        seen = {}
        for pin in table["pins"]:
            instances = []
            if pin["inid"] != NONE:
                instances.append(instance_of(names["IN"][pin["inid"]]))
            if pin["outid"] != NONE:
                instances.append(instance_of(names["OUT"][pin["outid"]]))
            instances = [i for n, i in enumerate(instances) if i and i not in instances[:n]]
            owner = pin["core"]
            for instance in instances:
                category, number = re.match(r"(.*\D)(\d+)$", instance).groups()
                if int(number) < ENTRIES.get(category, 0):
                    owner = table["entries"].get(instance, NONE)
                    break
            pin["instances"] = " ".join(instances)
            pin["owner"] = owner
            pin["key"] = (pin["gpio"], seen.get(pin["gpio"], 0))
            seen[pin["gpio"]] = pin["key"][1] + 1
        table["by_key"] = {pin["key"]: pin for pin in table["pins"]}

    def state(pin):
        return (pin["func"], pin["inid"], pin["outid"], pin["core"], pin["owner"])

    def differs(pin, other):
        return other is None or state(pin) != state(other)

    for k, table in enumerate(tables):
        for pin in table["pins"]:
            base = table["base"]
            pin["changed_base"] = int(base is not None and
                                      differs(pin, tables[base]["by_key"].get(pin["key"])))
            pin["changed_prev"] = int(k > 0 and differs(pin, tables[k - 1]["by_key"].get(pin["key"])))


# --------------------------------------------------------------- checks

COLLECT = """(() => {
  const pins = root => Array.from(root.querySelectorAll('[data-g]')).map(e => (
      {data: Object.assign({}, e.closest('section').dataset, e.dataset),
       tabindex: e.tabIndex}));
  const sections = Array.from(document.querySelectorAll('section.table')).map(s => (
      {id: s.id, pins: pins(s), grid: s.querySelectorAll('.grid').length,
       same: Array.from(s.querySelectorAll('p.same a')).map(a => a.getAttribute('href'))}));
  const blocks = Array.from(document.querySelectorAll('#compare table'), table => ({
      tables: Array.from(table.querySelectorAll('thead a'),
                         a => +a.getAttribute('href').slice('#table-'.length)),
      rows: Array.from(table.querySelectorAll('tbody tr'), tr => ({
          gpio: tr.cells[0].textContent,
          cells: Array.from(tr.cells).slice(1).map(td => ({
              free: td.classList.contains('free'), text: td.textContent,
              marks: Array.from(td.querySelectorAll('.mk')).map(m => m.textContent).join('')}))}))
  }));
  const list = Array.from(document.querySelectorAll('#pin-list tbody tr'),
                          tr => Array.from(tr.cells, td => td.textContent));
  return {sections: sections, blocks: blocks, list: list,
          elsewhere: document.querySelectorAll('#compare [data-g], #pins [data-g]').length,
          csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content};
})()"""


class Checker:
    def __init__(self, name):
        self.name = name
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append("%s: %s" % (self.name, what))
        return condition


def check_elements(c, view, elements, tables):
    by_table = {}
    for e in elements:
        by_table.setdefault(int(e["data"]["table"]), []).append(e)
    for k, table in enumerate(tables):
        got = sorted(int(e["data"]["s"]) for e in by_table.get(k, []))
        want = sorted(p["index"] for p in table["pins"]) if table["pins_of"] == k else []
        c.expect(got == want, "%s of table %d: elements for slots %s, not %s"
                 % (view, k, got, want))
        slots = {p["index"]: p for p in table["pins"]}
        for e in by_table.get(k, []):
            d, pin = e["data"], slots.get(int(e["data"]["s"]))
            if pin is None:
                continue
            want = {"g": pin["gpio"], "i": pin["inid"], "o": pin["outid"],
                    "sc": pin["core"], "c": pin["owner"],
                    "b": pin["changed_base"], "p": pin["changed_prev"]}
            have = {key: int(d[key]) for key in want}
            c.expect(have == want, "%s of table %d slot %d: %s, the bytes say %s"
                     % (view, k, pin["index"], have, want))
            c.expect(d["hwVer"] == "0x%08x" % table["hw_version"],
                     "%s of table %d: hardware version %s" % (view, k, d["hwVer"]))
            c.expect(d["n"] == pin["instances"], "%s of table %d slot %d: instance %r, "
                     "not %r" % (view, k, pin["index"], d["n"], pin["instances"]))
            c.expect(e["tabindex"] == 0, "%s: a pin that takes no focus" % view)


COMPARE_BLOCK = 12  # tables a block of the comparison


def check_comparison(c, blocks, tables):
    shown = [k for k, t in enumerate(tables) if t["pins_of"] == k]
    want = [shown[n:n + COMPARE_BLOCK] for n in range(0, len(shown), COMPARE_BLOCK)]
    c.expect([b["tables"] for b in blocks] == want, "comparison: blocks of tables %s, not %s"
             % ([b["tables"] for b in blocks], want))
    for block in blocks:
        check_compare_cells(c, block["rows"], block["tables"], tables)


def check_compare_cells(c, rows, shown, tables):
    for row in rows:
        m = re.match(r"(\d+)(?: \(slot (\d+) of the GPIO\))?$", row["gpio"])
        key = (int(m.group(1)), int(m.group(2) or 1) - 1)
        c.expect(len(row["cells"]) == len(shown), "comparison: GPIO %s has %d cells for tables %s"
                 % (row["gpio"], len(row["cells"]), shown))
        for column, (k, cell) in enumerate(zip(shown, row["cells"])):
            used = key in tables[k]["by_key"]
            c.expect(cell["free"] != used, "comparison: GPIO %s in table %d" % (row["gpio"], k))
            # Empty: it carries what the cell to its left does, unmarked.
            pin = tables[k]["by_key"].get(key)
            same = column > 0 and (not pin["changed_base"] and not pin["changed_prev"] if used
                                   else key not in tables[k - 1]["by_key"] and not
                                   (tables[k]["base"] is not None and
                                    key in tables[tables[k]["base"]]["by_key"]))
            c.expect((cell["text"] == "") == same, "comparison: GPIO %s of table %d shows %r"
                     % (row["gpio"], k, cell["text"]))
            if not cell["free"]:
                continue
            base = tables[k]["base"]
            want = ("P" if k > 0 and key in tables[k - 1]["by_key"] else "") + \
                   ("B" if base is not None and key in tables[base]["by_key"] else "")
            c.expect(cell["marks"] == want, "comparison: free GPIO %s of table %d marked %r, "
                     "not %r" % (row["gpio"], k, cell["marks"], want))


def dash(value):
    return "\u2013" if value == NONE else str(value)


def expected_list(tables):
    """The list's rows, each the texts of the cells the report gives: every
    slot of table 0, and of each later table with pins of its own the slots
    that differ from the table before it, then those of that table it frees."""
    rows = []
    for k, table in enumerate(tables):
        if table["pins_of"] != k:
            continue
        head = [str(k), "0x%08x" % table["hw_version"]]
        before = tables[k - 1]["by_key"] if k > 0 else None
        for pin in sorted(table["pins"], key=lambda p: p["key"]):
            old = before.get(pin["key"]) if before is not None else None
            fields = ("index", "gpio", "func", "inid", "outid", "core", "purpose", "owner")
            if before is not None and old and all(old[f] == pin[f] for f in fields):
                continue
            rows.append(head + [str(pin["index"]), str(pin["gpio"]), dash(pin["inid"]),
                                dash(pin["outid"]), dash(pin["owner"]), dash(pin["core"]),
                                dash(pin["purpose"]), dash(pin["func"])])
        for key, old in sorted((before or {}).items()):
            if key not in table["by_key"]:
                rows.append(head + ["\u2013", str(old["gpio"]),
                                    "free: slot %d of table %d" % (old["index"], k - 1)])
    return rows


def check_list(c, rows, tables):
    # The cells the report gives: table, version, slot, GPIO, the input and
    # output numbers, core, slot core, purpose, function; or a freed slot's.
    got = [r if len(r) == 5 else r[:4] + [r[4].split(" ")[0], r[5].split(" ")[0]] + r[8:12]
           for r in rows]
    want = expected_list(tables)
    c.expect(got == want, "the list's rows %s differ from the report's %s"
             % (next((g for g, w in zip(got, want) if g != w), got[len(want):]),
                next((w for g, w in zip(got, want) if g != w), want[len(got):])))


def check_page_dom(c, page, tables):
    dom = page.evaluate(COLLECT)
    c.expect(re.fullmatch(r"default-src 'none'; style-src 'sha256-[A-Za-z0-9+/]{43}='; "
                          r"script-src 'sha256-[A-Za-z0-9+/]{43}='; base-uri 'none'; "
                          r"form-action 'none'", dom["csp"]) is not None,
             "policy %r" % dom["csp"])
    c.expect(len(dom["sections"]) == len(tables), "%d table sections" % len(dom["sections"]))
    for section in dom["sections"]:
        k = int(section["id"][len("table-"):])
        first = tables[k]["pins_of"]
        want = (1, []) if first == k else (0, ["#table-%d" % first])
        c.expect((section["grid"], section["same"]) == want, "section %d: %d grids, same pins as "
                 "%s, not %s" % (k, section["grid"], section["same"], want))
    grid = [e for s in dom["sections"] for e in s["pins"]]
    check_elements(c, "grid", grid, tables)
    c.expect(dom["elsewhere"] == 0, "%d elements with pin data outside the grids"
             % dom["elsewhere"])
    check_comparison(c, dom["blocks"], tables)
    check_list(c, dom["list"], tables)


BOX_OF = """(() => {
  const e = document.querySelector(%s);
  if (!e) return null;
  const r = e.getBoundingClientRect();
  return {x: r.left + window.scrollX, y: r.top + window.scrollY, width: r.width, height: r.height};
})()"""


def check_screenshot(c, page, tables):
    grid = page.box_in_view("section.table .grid")
    _, _, rows = png_pixels(page.screenshot(grid))
    pixels = [p for row in rows for p in row]
    coloured = sum(1 for p in pixels if p != (255, 255, 255))
    c.expect(coloured > len(pixels) // 20 and len(set(pixels)) > 16,
             "the grid's screenshot is nearly blank: %d of %d pixels coloured, %d colours"
             % (coloured, len(pixels), len(set(pixels))))
    for flag, colour in (("changed-base", HIGHLIGHT_BASE), ("changed-prev", HIGHLIGHT_PREV)):
        if not any(p["changed_" + flag[8:]] for t in tables for p in t["pins"]):
            continue
        selector = ".grid .pin[data-%s='1']" % flag[8]
        box = page.box_in_view(selector)
        if c.expect(box is not None, "no grid pin is marked %s" % flag):
            # On a long page a section is drawn a moment after it comes
            # into view, and a busy machine may take a few frames more.
            for _ in range(10):
                _, _, rows = png_pixels(page.screenshot(box))
                if has_colour(rows, colour):
                    break
                box = page.box_in_view(selector)
            c.expect(has_colour(rows, colour), "the %s highlight does not show inside a "
                     "changed pin" % flag)


def check_keyboard(c, page):
    grid = "document.querySelector('section.table .grid')"
    page.evaluate(grid + ".querySelector('.pin').focus()")
    pins = page.evaluate("Array.from(%s.querySelectorAll('.pin')).map(e => e.dataset.g)" % grid)
    active = "document.activeElement.dataset.g"
    c.expect(page.evaluate(active) == pins[0], "a grid pin takes the focus")
    outline = page.evaluate("(s => s.outlineStyle + ' ' + s.outlineWidth)"
                            "(getComputedStyle(document.activeElement))")
    c.expect(outline == "solid 3px", "the focused pin's outline is %s" % outline)
    if len(pins) > 1:
        page.key("ArrowRight", 39)
        c.expect(page.evaluate(active) == pins[1], "ArrowRight goes to the next pin")
        page.key("ArrowLeft", 37)
        c.expect(page.evaluate(active) == pins[0], "ArrowLeft goes back")
    below = [g for g in pins if int(g) // 16 > int(pins[0]) // 16]
    page.key("ArrowDown", 40)
    if below:
        moved = int(page.evaluate(active))
        c.expect(moved // 16 > int(pins[0]) // 16, "ArrowDown goes to a pin further down, "
                 "not GPIO %d" % moved)


def check_filter(c, page):
    c.expect(page.evaluate("document.getElementById('filter').hidden") is False,
             "the script did not show the filter")
    page.evaluate("document.getElementById('filter').focus()")
    page.call("Input.insertText", {"text": "uart0"})
    shown = page.evaluate("Array.from(document.querySelectorAll('#pin-list tbody tr'))"
                          ".filter(r => !r.hidden).map(r => r.textContent)")
    every = page.evaluate("Array.from(document.querySelectorAll('#pin-list tbody tr'))"
                          ".filter(r => r.textContent.toLowerCase().includes('uart0')).length")
    c.expect(len(shown) == every and all("uart0" in t.lower() for t in shown),
             "the filter shows %d rows, %d hold uart0" % (len(shown), every))


# What sticks out of the viewport: every element with a box that reaches
# past either edge, except (on a screen) the contents of a scroll box,
# which scroll; the
# width of each grid's cells; each scroll box that holds more than it
# shows, and whether it scrolls.
LAYOUT = """((screen) => {
  const width = document.documentElement.clientWidth, outside = [];
  for (const e of document.querySelectorAll('body *')) {
    if (screen && e.parentElement.closest('.scroll')) continue;
    const r = e.getBoundingClientRect();
    if ((r.width || r.height) && (r.left < -0.5 || r.right > width + 0.5))
      outside.push(e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
                   (e.className && e.className.baseVal === undefined && e.className ?
                    '.' + e.className : '') + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
  }
  return {width: width, scrollWidth: document.documentElement.scrollWidth, outside: outside,
          cells: Array.from(document.querySelectorAll('.grid .pin'),
                            r => r.getBoundingClientRect().width),
          hidden: Array.from(document.querySelectorAll('.scroll'))
              .filter(b => b.scrollWidth > b.clientWidth)
              .map(b => getComputedStyle(b).overflowX)};
})(%s)"""

LEGIBLE_CELL = 72  # px: a grid cell's least width: its GPIO number 10 px, its lines 8.5 px
PRINT_WIDTH = 718  # px: an A4 page less 1 cm margins, at 96 px to the inch


def check_fits(c, page, width, what, screen=True):
    """Nothing wider than the viewport but, on a screen, the scroll boxes' contents."""
    page.resize(width)
    layout = page.evaluate(LAYOUT % ("true" if screen else "false"))
    c.expect(layout["scrollWidth"] <= layout["width"], "%s: the page is %d px wide in %d"
             % (what, layout["scrollWidth"], layout["width"]))
    c.expect(not layout["outside"], "%s: outside the viewport: %s"
             % (what, ", ".join(layout["outside"][:5])))
    return layout


def check_layout(c, page):
    for width in (420, 1400):
        layout = check_fits(c, page, width, "at %d px" % width)
        small = [w for w in layout["cells"] if w < LEGIBLE_CELL]
        c.expect(layout["cells"] and not small, "at %d px: grid cells %d px wide"
                 % (width, min(layout["cells"] or [0])))
        c.expect(all(o == "auto" for o in layout["hidden"]), "at %d px: a box holds more than "
                 "it shows and does not scroll (%s)" % (width, layout["hidden"]))
        if width == 420:
            c.expect(len(layout["hidden"]) > 0, "at 420 px no box scrolls")
    page.resize(1280)


def check_print(c, page):
    page.call("Emulation.setEmulatedMedia", {"media": "print"})
    shown = page.evaluate("[getComputedStyle(document.querySelector('nav')).display,"
                          " getComputedStyle(document.getElementById('filter')).display,"
                          " getComputedStyle(document.querySelector('.grid')).display]")
    c.expect(shown == ["none", "none", "grid"], "printed: nav, filter, grid shown as %s" % shown)
    # Printed, nothing scrolls: everything fits the page's width.
    layout = check_fits(c, page, PRINT_WIDTH, "printed", screen=False)
    c.expect(not layout["hidden"], "printed: a box holds more than the page shows")
    page.resize(1280)
    page.call("Emulation.setEmulatedMedia", {"media": ""})


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


PAGE_MAX = 2000000  # bytes: the page of the 128-table board, and of every other


def check_example(browser, tool, config, names, work):
    c = Checker(os.path.basename(config))
    # The page's heading holds the image's name: each config's own.
    image = os.path.join(work, os.path.splitext(os.path.basename(config))[0] + ".bin")
    page_path = os.path.join(work, os.path.basename(config) + ".html")
    built = run([tool, "--input=" + config, "--output=" + image], work)
    report = run([tool, "--hw-ver=none", "--parse=" + image], work)
    page = run([tool, "--pinmap=" + image], work)
    for what, result in (("compile", built), ("report", report), ("page", page)):
        if not c.expect(result.returncode == 0, "%s failed: %s" % (what, result.stderr)):
            return c.failures
    c.expect(len(page.stdout) <= PAGE_MAX, "the page is %d bytes" % len(page.stdout))
    with open(page_path, "wb") as out:
        out.write(page.stdout)
    tables = parse_report(report.stdout.decode())
    expected_pins(tables, names)
    view = Page(browser, page_path)
    check_page_dom(c, view, tables)
    check_screenshot(c, view, tables)
    check_keyboard(c, view)
    check_filter(c, view)
    check_layout(c, view)
    check_print(c, view)
    for problem in view.problems():
        c.expect(False, problem)
    return c.failures


# A chain the bundled examples lack: version 2's base is not the table
# before it, that table is stored whole without two of the base's pins,
# one pin carries signals of two instances, and an instance changes core;
# version 4 makes on version 1 the change of version 2 and another, so that
# UART1's pins differ from its base but not from the table before it.
CHAIN_FIXTURE = """\
rc_hdr
    hw_ver 1
    mode 0
uart
    0 0 1
    tx 10
    rx 11
    rx 13
    1 1 2
    rx 12
    tx 13
rc_hdr
    hw_ver 3
    mode 0
uart
    0 1 1
    tx 10
rc_hdr
    hw_ver 2
    mode 1
    d_hw_ver 1
uart
    1 0 2
    tx 12
rc_hdr
    hw_ver 4
    mode 1
    d_hw_ver 1
uart
    1 0 2
    tx 12
    0 1 1
"""


def limits_board(source, change):
    """A board of 128 tables, the most an image holds: the full first table
    of bench/board-max.cfg (60 pin slots, every instance), then 127 tables
    each stored as its differences from the one before, with the lines
    change(version) gives it."""
    lines = open(os.path.join(source, "bench", "board-max.cfg")).read().splitlines(True)
    starts = [n for n, line in enumerate(lines) if line.startswith("rc_hdr")]
    text = "".join(lines[:starts[1]])
    for version in range(2, 129):
        text += "rc_hdr\n    hw_ver %d\n    mode 1\n    d_hw_ver %d\n" % (version, version - 1)
        text += change(version)
    return text


def mostly_repeated(version):
    """Every 16th table moves UART0 to the other core; the others repeat the
    table before them."""
    return "uart\n    0 %d 1\n" % (version // 16 % 2) if version % 16 == 1 else ""


def all_different(version):
    """Every table hands GPIO 0 to the other core: the largest page, since
    no table repeats the one before it and every core's GPIOs change."""
    return "gpio\n    0 %d 0\n" % ((version + 1) % 2)


def test_examples(tool, source):
    chromium = find_chromium()
    if not chromium:
        message = ("chromium not found: install it (Debian: apt-get install chromium) or name "
                   "it in CHROMIUM")
        if os.environ.get("OEM_TOOL_REQUIRE_BROWSER"):
            print(message + "; OEM_TOOL_REQUIRE_BROWSER is set", file=sys.stderr)
            return 1
        print(message + "; skipped")
        return SKIPPED
    source = os.path.abspath(source)
    names = matrix_names(source)
    examples = sorted(os.path.join(source, "examples", f)
                      for f in os.listdir(os.path.join(source, "examples")) if f.endswith(".cfg"))
    failures = []
    browser = Browser(chromium)
    work = tempfile.mkdtemp(prefix="pinmap-test-")
    fixture = os.path.join(work, "chain-fixture.cfg")
    with open(fixture, "w") as out:
        out.write(CHAIN_FIXTURE)
    # A name too long for a line of the heading at 420 px, and no place to break it.
    limits = os.path.join(work, "limits_128_tables_the_most_an_image_holds_and_a_file_name_"
                                "without_a_space_or_hyphen_to_break_it_at.cfg")
    with open(limits, "w") as out:
        out.write(limits_board(source, mostly_repeated))
    largest = os.path.join(work, "limits_128_tables_all_different.cfg")
    with open(largest, "w") as out:
        out.write(limits_board(source, all_different))
    try:
        for config in examples + [fixture, limits, largest]:
            failures += check_example(browser, os.path.abspath(tool), config, names, work)
            print("checked %s" % os.path.basename(config))
    finally:
        browser.close()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    print("%d examples, a chain fixture and two 128-table boards, %d failures"
          % (len(examples), len(failures)))
    return 1 if failures else 0


def screenshot(page_path, out, section, width):
    """A PNG of one section of a page, for the documentation."""
    chromium = find_chromium()
    if not chromium:
        print("chromium not found: install it (Debian: apt-get install chromium)",
              file=sys.stderr)
        return 1
    browser = Browser(chromium)
    try:
        view = Page(browser, page_path, width=width)
        problems = view.problems()
        if problems:
            print("\n".join(problems), file=sys.stderr)
            return 1
        box = view.box_in_view("#" + section)
        # Some room around the section, within the page.
        box = {"x": 0, "y": max(0, box["y"] - 8), "width": width, "height": box["height"] + 16}
        with open(out, "wb") as f:
            f.write(view.screenshot(box))
    finally:
        browser.close()
    return 0


def load_time(page_path, runs):
    """The median of `runs` loads of a page, in milliseconds: from asking
    for it to its load event and its first layout (of the sections near the
    window: the others are laid out as they come near it)."""
    chromium = find_chromium()
    if not chromium:
        print("chromium not found: install it (Debian: apt-get install chromium)",
              file=sys.stderr)
        return 1
    browser = Browser(chromium)
    try:
        view = Page(browser, page_path)  # the first load warms the browser up
        times = []
        for _ in range(runs):
            browser.events = []
            start = time.monotonic()
            view.call("Page.navigate", {"url": "file://" + os.path.abspath(page_path)})
            browser.wait_for("Page.loadEventFired", view.session)
            view.evaluate("document.documentElement.getBoundingClientRect().height")
            times.append((time.monotonic() - start) * 1000)
    finally:
        browser.close()
    print("%.0f" % sorted(times)[len(times) // 2])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", help="the oem_tool to test")
    parser.add_argument("--source", help="the source tree")
    parser.add_argument("--screenshot", nargs=2, metavar=("PAGE", "PNG"))
    parser.add_argument("--section", default="table-0", help="id of the section to shoot")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--limits-board", metavar="CFG",
                        help="write the 128-table board whose page is the largest")
    parser.add_argument("--load-time", metavar="PAGE", help="print a page's load time in ms")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    if args.limits_board:
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        with open(args.limits_board, "w") as out:
            out.write(limits_board(source, all_different))
        return 0
    if args.load_time:
        return load_time(args.load_time, args.runs)
    if args.screenshot:
        return screenshot(args.screenshot[0], args.screenshot[1], args.section, args.width)
    if not args.tool or not args.source:
        parser.error("--tool and --source are needed")
    return test_examples(args.tool, args.source)


if __name__ == "__main__":
    sys.exit(main())
