#!/usr/bin/env bash
# Makes docs/pinmap.png, the picture in the README: the pin map of
# examples/board.cfg as headless Chromium shows it, cut to the section of
# hardware version 2, whose changes from version 1 are marked.
#
# usage: tools/pinmap_screenshot.sh [OEM_TOOL]    (default: build/oem_tool)
# Needs chromium (Debian: apt-get install chromium) and python3.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$source/build/oem_tool}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
"$tool" --input="$source/examples/board.cfg" --output=board.bin
"$tool" --hw-ver=2 --pinmap=board.bin >board.html
python3 "$source/tests/pinmap_browser_test.py" --screenshot board.html "$source/docs/pinmap.png" \
  --section table-1 --width 1280
echo "wrote $source/docs/pinmap.png"
