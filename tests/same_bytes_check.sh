#!/usr/bin/env bash
# Runs two builds of oem_tool on the same inputs with the same arguments and
# fails unless both give the same exit status, standard output, standard
# error and image bytes. Meant for a build for another system (the Windows
# build under wine) against the native one.
#
# The inputs are the board configurations and images of the source tree
# (examples, test boards and both fuzz corpora, errors included). Every
# board is also tried with CRLF line ends, and with a 0x1A byte in a
# comment, where a text-mode reader would see the end of the file.
#
# usage: same_bytes_check.sh REFERENCE_TOOL OTHER_TOOL SOURCE_DIR
set -euo pipefail

reference=$1
other=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
runs=0

# run TOOL DIR ARG...: runs TOOL in DIR, keeping what it printed and its status.
run() {
  local tool=$1 dir=$2
  shift 2
  local status=0
  (cd "$dir" && "$tool" "$@" >"$dir.out" 2>"$dir.err") || status=$?
  echo "$status" >"$dir.status"
}

# compare NAME INPUT_FILE ARG...: both tools, each in a directory holding
# only INPUT_FILE, must leave the same bytes behind.
compare() {
  local name=$1 input=$2
  shift 2
  local side
  for side in reference other; do
    rm -rf "$work/$side" "$work/$side".*
    mkdir "$work/$side"
    cp "$input" "$work/$side/$(basename "$input")"
  done
  run "$reference" "$work/reference" "$@"
  run "$other" "$work/other" "$@"
  runs=$((runs + 1))
  local what
  for what in status out err; do
    if ! cmp -s "$work/reference.$what" "$work/other.$what"; then
      echo "FAIL: $name: $* gives another $what" >&2
      diff <(od -c "$work/reference.$what") <(od -c "$work/other.$what") | head -n 20 >&2 || true
      failures=$((failures + 1))
    fi
  done
  if ! diff -r "$work/reference" "$work/other" >/dev/null; then
    echo "FAIL: $name: $* writes other files" >&2
    failures=$((failures + 1))
  fi
}

boards=$(ls "$source"/examples/*.cfg "$source"/tests/boards/*.cfg "$source"/fuzz/corpus/board_config/*)
for cfg in $boards; do
  name=$(basename "$cfg")
  mkdir -p "$work/in/lf" "$work/in/crlf" "$work/in/eof"
  cp "$cfg" "$work/in/lf/board.cfg"
  sed 's/\r*$/\r/' "$cfg" >"$work/in/crlf/board.cfg"
  { printf '# a \032 byte ends a file read in text mode\n'; cat "$cfg"; } >"$work/in/eof/board.cfg"
  for variant in lf crlf eof; do
    compare "$name ($variant)" "$work/in/$variant/board.cfg" \
      --input=board.cfg --output=oem.bin --parse=oem.bin
  done
done

for image in "$source"/fuzz/corpus/image/*; do
  cp "$image" "$work/in/image.bin"
  compare "$(basename "$image")" "$work/in/image.bin" --parse=image.bin --output=copy.bin
  compare "$(basename "$image")" "$work/in/image.bin" --decompile=image.bin
done

# The usage message, and the cleared image of a run without --input.
compare "usage" "$work/in/image.bin" --unknown
compare "cleared image" "$work/in/image.bin" --output=cleared.bin

if [ "$failures" -ne 0 ]; then
  echo "FAIL: $failures differences in $runs runs" >&2
  exit 1
fi
echo "ok: $runs runs, the same bytes from $other as from $reference"
