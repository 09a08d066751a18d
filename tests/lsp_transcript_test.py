#!/usr/bin/env python3
"""Protocol transcripts against `oem_tool --lsp`: the diagnostics of every
bundled board and of the mistake boards of docs/checks.md against what
--check prints for the same file; hover, completion, definition, symbols
and quick fixes on small documents with exact results; malformed frames
and messages.

usage: lsp_transcript_test.py --tool OEM_TOOL --source SOURCE_DIR
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Server  # noqa: E402

TOOL = SOURCE = None

FINDING = re.compile(r"^board\.cfg:(\d+)(?::(\d+))?: (error|warning): (.*) \[([a-z-]+)\]$")
NOTE = re.compile(r"^board\.cfg:(\d+): note: (.*)$")
SEVERITY = {"error": 1, "warning": 2}


def mistake_boards():
    """The boards of docs/checks.md that a `--check --input=board.cfg` run follows."""
    with open(os.path.join(SOURCE, "docs", "checks.md"), encoding="utf-8") as f:
        text = f.read()
    boards, block, inside = [], [], False
    lines = text.split("\n")
    for k, line in enumerate(lines):
        if line.startswith("```"):
            if inside:
                after = next((l for l in lines[k + 1:] if l.strip()), "")
                if after.startswith("    $ oem_tool --check") and "--input=board.cfg" in after:
                    boards.append("\n".join(block) + "\n")
            inside, block = not inside, []
        elif inside:
            block.append(line)
    return boards


def bundled_boards():
    paths = sorted(glob.glob(os.path.join(SOURCE, "examples", "*.cfg")) +
                   glob.glob(os.path.join(SOURCE, "tests", "boards", "*.cfg")))
    boards = []
    for p in paths:
        with open(p, "rb") as f:
            boards.append((os.path.relpath(p, SOURCE), f.read()))
    return boards


def first_word_column(line):
    return len(line) - len(line.lstrip(" ")) + 1


def word_length(printed, k, column):
    """The length the caret line under a finding marks, None where it
    cannot be told: no column, or tabs in the marker."""
    marker = printed[k + 2] if column and k + 2 < len(printed) else ""
    if "^" not in marker or "\t" in marker:
        return None
    return marker.count("^") + marker.count("~")


def check_findings(data):
    """What --check prints for the text: (line, column, name, severity,
    message, note line, note), with the column of a finding without one at
    its line's first word, as the server documents."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "board.cfg"), "wb") as f:
            f.write(data)
        run = subprocess.run([TOOL, "--check", "--input=board.cfg", "--output=board.bin"],
                             cwd=tmp, capture_output=True)
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    found = []
    printed = run.stderr.decode("utf-8", "surrogateescape").split("\n")
    for k, text in enumerate(printed):
        m = FINDING.match(text)
        if m:
            line = int(m.group(1))
            column = int(m.group(2)) if m.group(2) else first_word_column(lines[line - 1])
            found.append([line, column, m.group(5), SEVERITY[m.group(3)], m.group(4), None, None,
                          word_length(printed, k, m.group(2))])
        m = NOTE.match(text)
        if m and found:
            found[-1][5:7] = [int(m.group(1)), m.group(2)]
    return [tuple(f) for f in found]


def as_findings(diagnostics):
    """The diagnostics in the same shape; a hint of the same line joins the
    message after a line feed, and goes back to being a note here."""
    found = []
    for d in diagnostics:
        start = d["range"]["start"]
        message, _, hint = d["message"].partition("\n")
        note_line, note = (start["line"] + 1, hint) if hint else (None, None)
        for r in d.get("relatedInformation", []):
            note_line, note = r["location"]["range"]["start"]["line"] + 1, r["message"]
        end = d["range"]["end"]
        found.append([start["line"] + 1, start["character"] + 1, d["code"], d["severity"],
                      message, note_line, note, end["character"] - start["character"]
                      if end["line"] == start["line"] else None])
        assert d["source"] == "oem_tool"
    return found


DOC = "file:///work/board.cfg"


class Session(unittest.TestCase):
    def setUp(self):
        self.server = Server(TOOL)
        self.server.initialize({"checks": "on", "chip": ""})

    def tearDown(self):
        self.assertEqual(self.server.close(), 0)

    def at(self, method, line, character, uri=DOC, **extra):
        params = {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}
        params.update(extra)
        return self.server.request(method, params)["result"]


class DiagnosticsMatchCheck(Session):
    def compare(self, name, data):
        uri = "file:///boards/" + name
        text = data.decode("utf-8")
        got = as_findings(self.server.open(uri, text))
        expected = check_findings(data)
        # A marker that cannot be measured compares the start only.
        for g, e in zip(got, expected):
            if e[7] is None:
                g[7] = None
        self.assertEqual([tuple(g) for g in got], expected, name)
        return got

    def test_bundled_boards(self):
        seen = 0
        for name, data in bundled_boards():
            seen += len(self.compare(name, data))
        self.assertGreater(seen, 0)

    def test_mistake_boards_of_the_checks_page(self):
        boards = mistake_boards()
        self.assertGreater(len(boards), 20)
        names, measured = set(), 0
        for k, text in enumerate(boards):
            got = self.compare("mistake%d.cfg" % k, text.encode())
            names.update(f[2] for f in got)
            measured += sum(f[7] is not None for f in got)
        # Most words' ends are compared too, not only their starts.
        self.assertGreater(measured, 20)
        # Every check of a board configuration, and the compiler's error.
        self.assertIn("compile", names)
        self.assertIn("signal-replaced", names)
        self.assertIn("key-twice", names)

    def test_change_republishes(self):
        self.server.open(DOC, "rc_hdr\n    hw_ver 1\n    mode 0\n")
        self.server.notify("textDocument/didChange", {
            "textDocument": {"uri": DOC, "version": 2},
            "contentChanges": [{"text": "rc_hdr\n    hw_ver 1\n    mode 0\n    mdoe 1\n"}]})
        d = self.server.diagnostics(DOC)
        self.assertEqual([(x["code"], x["range"]["start"]) for x in d],
                         [("unknown-key", {"line": 3, "character": 4})])
        # A change with a range edits that range: "mdoe 1" becomes a comment
        # and "mode 0".
        self.server.notify("textDocument/didChange", {
            "textDocument": {"uri": DOC, "version": 3},
            "contentChanges": [{"range": {"start": {"line": 3, "character": 0},
                                          "end": {"line": 3, "character": 10}},
                                "text": "# \u00e9\n    mode 0"}]})
        edited = "rc_hdr\n    hw_ver 1\n    mode 0\n# \u00e9\n    mode 0\n"
        d = self.server.diagnostics(DOC)
        self.assertEqual(d, self.server.open("file:///same.cfg", edited))
        self.assertEqual([(x["code"], x["range"]["start"]["line"]) for x in d], [("dead-line", 4)])
        self.server.notify("textDocument/didClose", {"textDocument": {"uri": DOC}})
        self.assertEqual(self.server.diagnostics(DOC), [])

    def test_checks_setting(self):
        text = "general\n    bid 1030\nrc_hdr\n    hw_ver 1\n    mode 0\n    mode 0\n"
        codes = lambda d: [x["code"] for x in d]  # noqa: E731
        self.assertEqual(codes(self.server.open(DOC, text)), ["value-cut", "dead-line"])
        for setting, expected in [("off", []), ("value-cut", ["value-cut"]),
                                  ("on,-value-cut", ["dead-line"]),
                                  ("strict", ["value-cut", "dead-line"])]:
            self.server.notify("workspace/didChangeConfiguration",
                               {"settings": {"checks": setting, "chip": ""}})
            self.assertEqual(codes(self.server.diagnostics(DOC)), expected, setting)
        # A name of no check is refused and the checks stay as they were.
        self.server.notify("workspace/didChangeConfiguration",
                           {"settings": {"checks": "dead-lines"}})
        shown = self.server.wait_for(lambda m: m.get("method") == "window/showMessage")
        self.assertIn("'dead-lines'", shown["params"]["message"])
        self.assertEqual(codes(self.server.diagnostics(DOC)), ["value-cut", "dead-line"])

    def test_chip_setting(self):
        # A part of four GPIOs: GPIO 10 is not on it.
        chip_dir = tempfile.mkdtemp()
        profile = os.path.join(chip_dir, "part.profile")
        with open(profile, "w") as f:
            f.write("cores 2\ngpios 0-3\n")
        text = "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    tx 10\n"
        codes = lambda d: [x["code"] for x in d]  # noqa: E731
        self.assertEqual(codes(self.server.open(DOC, text)), [])
        self.server.notify("workspace/didChangeConfiguration",
                           {"settings": {"checks": "on", "chip": profile}})
        self.assertEqual(codes(self.server.diagnostics(DOC)), ["gpio-absent"])
        # A profile with an error is not used, and the user is told where.
        with open(profile, "w") as f:
            f.write("cores 2\ngpois 0-3\n")
        self.server.notify("workspace/didChangeConfiguration",
                           {"settings": {"checks": "on", "chip": profile}})
        shown = self.server.wait_for(lambda m: m.get("method") == "window/showMessage")
        self.assertIn(profile + ":2:", shown["params"]["message"])
        self.assertEqual(codes(self.server.diagnostics(DOC)), [])
        self.server.notify("workspace/didChangeConfiguration",
                           {"settings": {"checks": "on", "chip": ""}})
        self.assertEqual(codes(self.server.diagnostics(DOC)), [])

    def test_utf16_columns(self):
        # "é" is one unit, "𝄞" two, an invalid byte (sent as U+FFFD) one.
        for word, column in [("é", 1), ("𝄞", 2), ("\ufffd", 1), ("ab", 2)]:
            text = "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n    %s%s 3\n" % (word, "x")
            d = self.server.open("file:///u%d.cfg" % column, text)
            d = [x for x in d if x["code"] == "compile"][0]
            self.assertEqual((d["range"]["start"]["character"], d["range"]["end"]["character"]),
                             (4, 4 + column + 1), repr(word))


class Answers(Session):
    BOARD = ("general\n"            # 0
             "    bid 1\n"          # 1
             "rc_hdr\n"             # 2
             "    hw_ver 0x10\n"    # 3
             "    mode 0\n"         # 4
             "uart\n"               # 5
             "    0 0 1\n"          # 6
             "    tx 10\n"          # 7
             "rc_hdr\n"             # 8
             "    hw_ver 0x11\n"    # 9
             "    mode 1\n"         # 10
             "    d_hw_ver 0x10\n"  # 11
             "uart\n"               # 12
             "    1 0 2\n"          # 13
             "    tx 10\n")         # 14

    def setUp(self):
        super().setUp()
        self.assertEqual(self.server.open(DOC, self.BOARD), [])

    def hover(self, line, character):
        r = self.at("textDocument/hover", line, character)
        return r and r["contents"]["value"]

    def test_hover(self):
        cases = [
            ((7, 5), "**uart 0 tx**\n\noutput: matrix number 1, `GPIO_MTX_UART0_TXD_OUT`\n\n"
                     "device 0 from the allotment on line 7"),
            ((14, 8), "**GPIO 10**\n\nthis table (hw_ver 0x00000011): output 3 "
                      "`GPIO_MTX_UART1_TXD_OUT` (uart 1 tx); core 255, purpose 255\n\n"
                      "its base (hw_ver 0x00000010): output 1 `GPIO_MTX_UART0_TXD_OUT` "
                      "(uart 0 tx); core 255, purpose 255"),
            ((7, 8), "**GPIO 10**\n\nthis table (hw_ver 0x00000010): output 1 "
                     "`GPIO_MTX_UART0_TXD_OUT` (uart 0 tx); core 255, purpose 255\n\n"
                     "stored whole: no base"),
            ((13, 6), "**uart 1**: core 0, purpose 2"),
            ((1, 5), "**bid**: field `board_id`, 10 bits; a decimal number from 0 to 1023"),
            ((11, 14), "**0x10**: the table of line 3 (hw_ver 0x00000010)"),
            ((5, 1), None),
            ((0, 3), None),
        ]
        for (line, character), expected in cases:
            self.assertEqual(self.hover(line, character), expected, (line, character))
        r = self.at("textDocument/hover", 7, 5)
        self.assertEqual(r["range"], {"start": {"line": 7, "character": 4},
                                      "end": {"line": 7, "character": 6}})

    def labels(self, line, character):
        return [(i["label"], i["detail"]) for i in self.at("textDocument/completion", line, character)]

    def test_completion(self):
        self.assertEqual([l for l, _ in self.labels(5, 0)][:4], ["general", "rc_hdr", "gpio", "uart"])
        self.assertEqual(len(self.labels(5, 0)), 16)
        self.assertEqual(self.labels(1, 4), [
            ("bid", "a decimal number from 0 to 1023"),
            ("mid", "a decimal number from 0 to 4294967295"),
            ("vid", "two characters"), ("fver", "a decimal number from 0 to 63")])
        self.assertEqual([l for l, _ in self.labels(10, 4)], ["hw_ver", "mode", "d_hw_ver"])
        self.assertEqual(self.labels(7, 4), [("tx", "uart 0 to 7"), ("rx", "uart 0 to 7"),
                                             ("rts", "uart 0 to 7"), ("cts", "uart 0 to 7")])
        self.assertEqual(self.labels(11, 13), [("0x10", "the table of line 3")])

    def test_definition(self):
        line_of = lambda r: r and (r["uri"], r["range"]["start"]["line"])  # noqa: E731
        self.assertEqual(line_of(self.at("textDocument/definition", 11, 14)), (DOC, 2))
        self.assertEqual(line_of(self.at("textDocument/definition", 14, 5)), (DOC, 13))
        self.assertEqual(line_of(self.at("textDocument/definition", 4, 5)), None)
        # A table starts without a device: an allotment of the table above is no definition.
        uri = "file:///d.cfg"
        self.server.open(uri, "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    3 0 1\n"
                              "rc_hdr\n    hw_ver 2\n    mode 0\nuart\n    tx 3\n")
        self.assertEqual(self.at("textDocument/definition", 9, 5, uri=uri), None)
        self.assertEqual(self.at("textDocument/hover", 9, 5, uri=uri)["contents"]["value"],
                         "**uart 0 tx**\n\noutput: matrix number 1, `GPIO_MTX_UART0_TXD_OUT`\n\n"
                         "device 0: no allotment of this table comes before it")

    def test_definition_of_a_finding(self):
        text = ("rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    1 0 2\n    tx 12\n    rx 13\n"
                "spi\n    0 0 3\n    cs 12\n")
        d = self.server.open("file:///f.cfg", text)
        self.assertEqual(d[0]["code"], "signal-replaced")
        r = self.at("textDocument/definition", 9, 5, uri="file:///f.cfg")
        # The pin line's own allotment comes first...
        self.assertEqual(r["range"]["start"]["line"], 8)
        # ...a line without one goes to the finding's other line.
        text2 = text.replace("spi\n    0 0 3\n", "spi\n")
        self.server.open("file:///g.cfg", text2)
        r = self.at("textDocument/definition", 8, 5, uri="file:///g.cfg")
        self.assertIsNotNone(r)

    def test_symbols(self):
        r = self.server.request("textDocument/documentSymbol", {"textDocument": {"uri": DOC}})["result"]
        shape = [(s["name"], s["range"]["start"]["line"], s["range"]["end"]["line"],
                  [(c["name"], c["range"]["start"]["line"]) for c in s.get("children", [])])
                 for s in r]
        self.assertEqual(shape, [
            ("general", 0, 1, []),
            ("hw_ver 0x10", 2, 7, [("rc_hdr", 2), ("uart", 5)]),
            ("hw_ver 0x11", 8, 14, [("rc_hdr", 8), ("uart", 12)])])

    def actions(self, uri, line):
        return self.server.request("textDocument/codeAction", {
            "textDocument": {"uri": uri},
            "range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 0}},
            "context": {"diagnostics": []}})["result"]

    def test_quick_fixes(self):
        uri = "file:///q.cfg"
        self.server.open(uri, "rc_hdr\n    hw_ver 1\n\tmode 0\nspi\n    0 0 1\n    mosl 3\n")
        edits = [(a["title"], a["edit"]["changes"][uri]) for a in self.actions(uri, 5)]
        self.assertEqual(edits, [("Replace 'mosl' by 'mosi'", [
            {"range": {"start": {"line": 5, "character": 4}, "end": {"line": 5, "character": 8}},
             "newText": "mosi"}])])
        uri2 = "file:///t.cfg"
        self.server.open(uri2, "rc_hdr\n    hw_ver 1\n    mode 0\n\t mode 0\n")
        edits = [(a["title"], a["edit"]["changes"][uri2]) for a in self.actions(uri2, 3)]
        self.assertEqual(edits, [("Indent with spaces", [
            {"range": {"start": {"line": 3, "character": 0}, "end": {"line": 3, "character": 2}},
             "newText": "    "}])])
        self.assertEqual(self.actions(uri2, 1), [])


class Formatting(Session):
    def test_formatting_is_the_formatters_layout(self):
        text = "general\n  bid 1\nrc_hdr\n hw_ver   1\n    mode 0\n\n\n\nuart\n\t0 0 1\n"
        self.server.open(DOC, text)
        r = self.server.request("textDocument/formatting", {
            "textDocument": {"uri": DOC}, "options": {"tabSize": 4, "insertSpaces": True}})
        self.assertEqual(r["result"], [{
            "range": {"start": {"line": 0, "character": 0}, "end": {"line": 10, "character": 0}},
            # The tab-indented line is kept: laid out it would change the image.
            "newText": "general\n    bid 1\nrc_hdr\n    hw_ver 1\n    mode 0\n\nuart\n\t0 0 1\n"}])
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "board.cfg")
            with open(path, "w") as f:
                f.write(text)
            printed = subprocess.run([TOOL, "--fmt=" + path], capture_output=True).stdout
        self.assertEqual(r["result"][0]["newText"].encode(), printed)
        self.server.open("file:///done.cfg", r["result"][0]["newText"])
        r = self.server.request("textDocument/formatting", {
            "textDocument": {"uri": "file:///done.cfg"}, "options": {"tabSize": 4, "insertSpaces": True}})
        self.assertEqual(r["result"], [])


class Malformed(unittest.TestCase):
    def test_bad_input_never_ends_the_server(self):
        s = Server(TOOL)
        s.initialize()
        error = lambda: s.wait_for(lambda m: "error" in m and m["id"] is None)["error"]["code"]  # noqa: E731
        # A request that the server must still answer, by its id.
        answered = lambda: s.request("textDocument/documentSymbol", {  # noqa: E731
            "textDocument": {"uri": "file:///none"}})["error"]["code"] == -32602
        cases = [
            (b"Content-Length: 5\r\n\r\n{oops", -32700),
            (b"Content-Length: 2\r\n\r\n[]", -32600),
            # Refused headers: what follows up to the next header is skipped.
            (b"Content-Length: 16777217\r\n\r\n" + b"x" * 1000, -32600),
            (b"Content-Type: text\r\n\r\n{}", -32600),
            (b"Content-Length: x\r\n\r\n", -32600),
            (b'Content-Length: 30\r\n\r\n{"jsonrpc":"2.0","id":7,"met\x00"', -32700),
            (b"Content-Length: 100000\r\n\r\n" + b"[" * 100000, -32700),
        ]
        for frame, code in cases:
            s.send_raw(frame)
            self.assertEqual(error(), code, frame[:40])
            self.assertTrue(answered(), frame[:40])
        self.assertEqual(s.request("no/such", {})["error"]["code"], -32601)
        s.notify("no/such/notification", {})
        r = s.request("textDocument/hover", {"textDocument": {"uri": "file:///none"}})
        self.assertEqual(r["error"]["code"], -32602)
        self.assertTrue(answered())
        self.assertEqual(s.close(), 0)

    def test_session_rules(self):
        s = Server(TOOL)
        self.assertEqual(s.request("textDocument/hover", {})["error"]["code"], -32002)
        s.initialize()
        s.request("shutdown", None)
        self.assertEqual(s.request("textDocument/hover", {})["error"]["code"], -32600)
        s.notify("exit", None)
        self.assertEqual(s.end(), 0)
        # exit without shutdown, and the end of the input, end with status 1.
        s = Server(TOOL)
        s.notify("exit", None)
        self.assertEqual(s.end(), 1)
        s = Server(TOOL)
        self.assertEqual(s.end(), 1)
        self.assertEqual(s.rest, b"")


def main():
    global TOOL, SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    TOOL, SOURCE = os.path.abspath(args.tool), os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
