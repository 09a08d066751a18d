#!/usr/bin/env python3
"""A real client: headless Neovim opens a board with a mistake through its
built-in LSP client, started as docs/editors.md sets it up, and the test
asserts the diagnostics and the hover it received.

usage: lsp_nvim_test.py --tool OEM_TOOL [--screenshot PNG]

Exit status 77 (skipped) without nvim, unless OEM_TOOL_REQUIRE_NVIM is
set, then 1.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

BOARD = ("# Board configuration with a mistake\n"
         "rc_hdr\n"
         "    hw_ver 1\n"
         "    mode 0\n"
         "spi\n"
         "    0 0 1\n"
         "    mosl 3\n")

# Starts the server for the buffer, waits for its diagnostics and a hover,
# and writes what the client got as JSON.
SCRIPT = r"""
local tool, out = ...
local buf = vim.api.nvim_get_current_buf()
vim.bo[buf].filetype = 'oem-board'
local config = { name = 'oem_tool', cmd = { tool, '--lsp' },
  init_options = { checks = 'on', chip = '' }, root_dir = vim.fn.getcwd() }
local id
if vim.lsp.start then
  id = vim.lsp.start(config, { bufnr = buf })
else -- Neovim 0.7
  id = vim.lsp.start_client(config)
  vim.lsp.buf_attach_client(buf, id)
end
local got = vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
local result = { diagnostics = {}, hover = nil }
for _, d in ipairs(vim.diagnostic.get(buf)) do
  table.insert(result.diagnostics, { lnum = d.lnum, col = d.col, end_col = d.end_col,
    severity = d.severity, message = d.message,
    code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code),
    source = d.source or (d.user_data and d.user_data.lsp and d.user_data.lsp.source) })
end
local client = vim.lsp.get_client_by_id(id)
local response = client and client.request_sync('textDocument/hover', {
  textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = 2, character = 5 } }, 5000, buf)
if response and response.result then result.hover = response.result.contents.value end
local f = io.open(out, 'w')
f:write(vim.json.encode(result))
f:close()
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    nvim = shutil.which("nvim")
    if not nvim:
        print("nvim not found: the editor test needs it (Debian: apt-get install neovim)")
        return 1 if os.environ.get("OEM_TOOL_REQUIRE_NVIM") else SKIPPED
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory() as tmp:
        board, script, out = (os.path.join(tmp, n) for n in ("my.board.cfg", "t.lua", "out.json"))
        with open(board, "w") as f:
            f.write(BOARD)
        with open(script, "w") as f:
            f.write(SCRIPT)
        env = dict(os.environ, XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp, XDG_STATE_HOME=tmp)
        run = subprocess.run([nvim, "--headless", "--clean", board,
                              "-c", "lua loadfile('%s')('%s', '%s')" % (script, tool, out),
                              "-c", "qa!"], cwd=tmp, env=env, capture_output=True, timeout=60)
        if not os.path.exists(out):
            print("nvim wrote no result:", run.stdout.decode(), run.stderr.decode())
            return 1
        with open(out) as f:
            result = json.load(f)
    expected = [{"lnum": 6, "col": 4, "end_col": 8, "severity": 1, "code": "compile",
                 "source": "oem_tool",
                 "message": "signal type error, category:spi, signal str:mosl\n"
                            "did you mean 'mosi'?"}]
    failed = False
    if result["diagnostics"] != expected:
        print("diagnostics:", result["diagnostics"], "expected:", expected)
        failed = True
    hover = "**hw_ver**: field `hdr.hw_version`, 32 bits; a decimal or 0x-hexadecimal number of 32 bits"
    if result.get("hover") != hover:
        print("hover:", result.get("hover"), "expected:", hover)
        failed = True
    print("nvim received", len(result["diagnostics"]), "diagnostic(s) and the hover")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
