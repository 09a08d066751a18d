#!/usr/bin/env python3
"""The picture of docs/editors.md: Neovim (in tmux, 100x26) with a board
that has a mistake, its diagnostics from `oem_tool --lsp` and the hover on
a signal word; the screen is turned into HTML and drawn by headless
Chromium into a PNG.

usage: lsp_screenshot.py --tool OEM_TOOL --out PNG
"""
import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

BOARD = ("# Board configuration with a mistake\n"
         "rc_hdr\n"
         "    hw_ver 1\n"
         "    mode 0\n"
         "i2c\n"
         "    1 0 2\n"
         "    sda 20\n"
         "uart\n"
         "    0 0 1\n"
         "    tx 10\n"
         "    rx 11\n"
         "\n"
         "# The SPI flash: its chip select is on GPIO 10\n"
         "# and its data out on GPIO 12.\n"
         "spi\n"
         "    0 0 3\n"
         "    cs 10\n"
         "    mosl 12\n")

INIT = r"""
vim.o.number = true
vim.o.signcolumn = 'yes'
vim.cmd('colorscheme default')
vim.api.nvim_create_autocmd('BufRead', { pattern = '*.board.cfg', callback = function(args)
  vim.bo[args.buf].filetype = 'oem-board'
  local id = vim.lsp.start_client({ name = 'oem_tool', cmd = { '%s', '--lsp' },
    init_options = { checks = 'on', chip = '' }, root_dir = vim.fn.getcwd() })
  vim.lsp.buf_attach_client(args.buf, id)
end })
"""

SGR = re.compile(r"\x1b\[([0-9;]*)m")
PALETTE = ["#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
           "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"]


def colour(codes, k):
    """The colour of an extended code at codes[k] (38 or 48) and how many it took."""
    if codes[k + 1] == "2":
        return "#%02x%02x%02x" % tuple(int(c) for c in codes[k + 2:k + 5]), 5
    n = int(codes[k + 2])
    return (PALETTE[n] if n < 16 else "#888888"), 3


def ansi_to_html(text):
    out, fg, bg, bold = [], None, None, False
    for line in text.split("\n"):
        row, pos = [], 0
        for m in SGR.finditer(line + "\x1b[m"):
            chunk = line[pos:m.start()]
            if chunk:
                style = "color:%s;background:%s;%s" % (fg or "#d0d0d0", bg or "transparent",
                                                        "font-weight:bold" if bold else "")
                row.append('<span style="%s">%s</span>' % (style, html.escape(chunk)))
            pos = m.end()
            codes = (m.group(1) or "0").split(";")
            k = 0
            while k < len(codes):
                c = codes[k]
                if c in ("", "0"):
                    fg, bg, bold = None, None, False
                elif c == "1":
                    bold = True
                elif c == "22":
                    bold = False
                elif c == "39":
                    fg = None
                elif c == "49":
                    bg = None
                elif c in ("38", "48"):
                    value, took = colour(codes, k)
                    fg, bg = (value, bg) if c == "38" else (fg, value)
                    k += took - 1
                elif c.isdigit() and 30 <= int(c) <= 37:
                    fg = PALETTE[int(c) - 30]
                elif c.isdigit() and 40 <= int(c) <= 47:
                    bg = PALETTE[int(c) - 40]
                elif c.isdigit() and 90 <= int(c) <= 97:
                    fg = PALETTE[int(c) - 82]
                elif c.isdigit() and 100 <= int(c) <= 107:
                    bg = PALETTE[int(c) - 92]
                k += 1
        out.append("".join(row))
    return ("<!doctype html><meta charset=utf-8><body style='margin:0;background:#1c1c1c'>"
            "<pre style='font:15px DejaVu Sans Mono,monospace;margin:8px;color:#d0d0d0'>%s</pre>"
            % "\n".join(out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for program in ("nvim", "tmux", "chromium"):
        if not shutil.which(program):
            print(program + " not found")
            return 77
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory() as tmp:
        board, init = os.path.join(tmp, "my.board.cfg"), os.path.join(tmp, "init.lua")
        with open(board, "w") as f:
            f.write(BOARD)
        with open(init, "w") as f:
            f.write(INIT % tool)
        session = "oem-lsp-%d" % os.getpid()
        env = dict(os.environ, XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp, XDG_STATE_HOME=tmp,
                   TERM="xterm-256color")
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "100", "-y", "26",
                        "nvim", "--clean", "-u", init, board], cwd=tmp, env=env, check=True)
        try:
            time.sleep(2)
            # The cursor on `sda`, below the mistakes, then the hover.
            for keys in (["7G", "6|"], [":lua vim.lsp.buf.hover()", "Enter"]):
                subprocess.run(["tmux", "send-keys", "-t", session] + keys, check=True)
                time.sleep(1.5)
            screen = subprocess.run(["tmux", "capture-pane", "-e", "-p", "-t", session],
                                    capture_output=True, text=True, check=True).stdout
        finally:
            subprocess.run(["tmux", "kill-session", "-t", session])
        page = os.path.join(tmp, "screen.html")
        with open(page, "w") as f:
            f.write(ansi_to_html(screen))
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                        "--hide-scrollbars", "--window-size=940,520",
                        "--screenshot=" + os.path.abspath(args.out), "file://" + page],
                       capture_output=True, check=True, timeout=60)
    if "mosi" not in screen or "i2c 1 sda" not in screen:
        print("the screen lacks the diagnostic or the hover:\n" + screen)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
