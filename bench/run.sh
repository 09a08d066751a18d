#!/usr/bin/env bash
# Benchmark of the release binary: instruction counts (callgrind), wall-time
# medians (hyperfine) and peak memory (GNU time) of compile+write, parse and
# decompile, for examples/board.cfg and bench/board-max.cfg, each next to
# /bin/true measured in the same run, and of compile+write with --check for
# examples/board.cfg, also next to its plain compile+write; then the
# instructions per input byte of a 1 MB and a large configuration, to show
# that the cost grows linearly; then the firmware reader's oem_find_table
# on the image of each example, next to a copy of that image; then the size
# of the pin map of a board of 128 tables and the time headless Chromium
# takes to load it (with chromium and python3 installed; else that time is
# not measured).
#
# Not a test and not run by CI. Exits with 1 when a target is missed.
#
# Environment:
#   BENCH_BUILD_DIR   build directory (default /tmp/oem_tool-bench-build)
#   BENCH_CMAKE_ARGS  extra arguments for cmake, e.g. "-DCMAKE_CXX_COMPILER=clang++"
#   BENCH_LARGE_MB    size of the large configuration in MB (default 100)
#   BENCH_RUNS        hyperfine runs per command (default 300)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-/tmp/oem_tool-bench-build}
large_mb=${BENCH_LARGE_MB:-100}
runs=${BENCH_RUNS:-300}

# Every measured process gets this environment and nothing else: the size of
# the environment changes the instruction count of process start-up.
clean_env=(env -i PATH=/usr/bin:/bin LC_ALL=C)

install_missing() {
  local need=()
  command -v valgrind >/dev/null || need+=(valgrind)
  command -v hyperfine >/dev/null || need+=(hyperfine)
  [ -x /usr/bin/time ] || need+=(time)
  command -v cmake >/dev/null || need+=(cmake)
  command -v ninja >/dev/null || need+=(ninja-build)
  [ ${#need[@]} -eq 0 ] && return
  if command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "missing: ${need[*]}; install them and run again" >&2
    exit 2
  fi
}

build_release() {
  # A fresh directory: cached options of an earlier configure must not leak in.
  rm -rf "$build"
  # shellcheck disable=SC2086 # BENCH_CMAKE_ARGS is a list of words
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOEM_TOOL_BUILD_TESTS=OFF ${BENCH_CMAKE_ARGS:-} >/dev/null
  cmake --build "$build" --target oem_tool oem_reader >/dev/null
}

# --- the reader --------------------------------------------------------------

# Instructions of one function of bench/reader_find.c alone, over a run that
# calls it once for each version (-z now: no lazy binding is counted).
function_instructions() {  # FUNCTION IMAGE VERSION...
  local fn=$1
  shift
  "${clean_env[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --toggle-collect="$fn" --log-file=vg.log ./reader_find "$@" >/dev/null 2>&1
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' vg.log
}

# One row per example: oem_find_table for every hardware version of its
# image, next to copying the image as many times. Leaves the largest ratio
# in $reader_worst.
measure_reader() {
  local cfg name versions find_ir copy_ir r
  cc -O2 -std=c99 -I "$root/reader" "$root/bench/reader_find.c" "$build/reader/liboem_reader.a" \
    -Wl,-z,now -o reader_find
  reader_worst=0
  printf '  %-22s %8s %12s %12s %7s\n' "image" "versions" "find" "copy" "ratio"
  for cfg in "$root"/examples/*.cfg; do
    name=$(basename "$cfg" .cfg)
    ./oem_tool --input="$cfg" --output="reader-$name.bin"
    versions=$(./oem_tool --hw-ver=all --parse="reader-$name.bin" |
      sed -n 's/^parse hw version:\(0x[0-9a-f]*\)$/\1/p')
    # shellcheck disable=SC2086 # one argument per version
    find_ir=$(function_instructions find_tables "reader-$name.bin" $versions)
    # shellcheck disable=SC2086
    copy_ir=$(function_instructions copy_image "reader-$name.bin" $versions)
    r=$(ratio "$find_ir" "$copy_ir")
    printf '  %-22s %8s %12s %12s %6sx\n' "$name.bin" "$(wc -w <<<"$versions")" "$find_ir" \
      "$copy_ir" "$r"
    reader_worst=$(awk -v a="$r" -v b="$reader_worst" 'BEGIN { print (a > b ? a : b) }')
  done
}

# --- the three measurements of one command, run in $work -------------------

instructions() {  # COMMAND...: whole-process instruction count
  "${clean_env[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --log-file=vg.log "$@" >/dev/null 2>&1
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' vg.log
}

median_us() {  # COMMAND...: median wall time in microseconds
  local cmd
  cmd=$(printf '%q ' "$@")
  "${clean_env[@]}" hyperfine -N --style none --warmup 20 --runs "$runs" \
    --export-csv hf.csv "$cmd" >/dev/null 2>&1
  awk -F, 'NR == 2 { printf "%.0f\n", $4 * 1e6 }' hf.csv
}

# The peak varies by some 10 % from run to run with the address layout, so
# take the median of many runs.
max_rss_kib() {  # COMMAND...: median over 31 runs of the maximum resident set size
  local _
  for _ in $(seq 31); do
    "${clean_env[@]}" /usr/bin/time -v -o time.log "$@" >/dev/null 2>&1
    sed -n 's/.*Maximum resident set size (kbytes): //p' time.log
  done | sort -n | sed -n 16p
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

row() {  # LABEL INSTRUCTIONS MICROSECONDS RSS
  printf '%-26s %12s %6sx %9s %6sx %10s %6sx\n' "$1" \
    "$2" "$(ratio "$2" "$true_ir")" "$3" "$(ratio "$3" "$true_us")" \
    "$4" "$(ratio "$4" "$true_rss")"
}

# Prints one row and leaves the instruction count, median time and RSS in
# $ir, $us and $rss.
measure() {  # LABEL COMMAND...
  local label=$1
  shift
  ir=$(instructions "$@")
  us=$(median_us "$@")
  rss=$(max_rss_kib "$@")
  row "$label" "$ir" "$us" "$rss"
}

# A row of the ratios of the last measured command to an earlier one.
relative_row() {  # LABEL INSTRUCTIONS MICROSECONDS RSS (those of the earlier one)
  printf '%-26s %12s %6sx %9s %6sx %10s %6sx\n' "$1" \
    "" "$(ratio "$ir" "$2")" "" "$(ratio "$us" "$3")" "" "$(ratio "$rss" "$4")"
}

# --- targets ---------------------------------------------------------------

missed=0
check() {  # DESCRIPTION VALUE LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
    printf '  met     %-48s %s (limit %s)\n' "$1" "$2" "$3"
  else
    printf '  MISSED  %-48s %s (limit %s)\n' "$1" "$2" "$3"
    missed=1
  fi
}

# --- the large configurations -----------------------------------------------

# A board of three tables whose first table is padded with comment lines,
# blank lines and repeated detail lines up to about MB megabytes.
write_large_config() {  # FILE MB
  local file=$1 mb=$2 i chunk_bytes count
  for i in $(seq 1 200); do
    printf '# filler block %d: the same pins routed again and again\n\n' "$i"
    printf '    tx 10\n    rx 11\n    0 0 1\n'
  done >chunk.cfg
  chunk_bytes=$(wc -c <chunk.cfg)
  count=$(((mb * 1000000 + chunk_bytes - 1) / chunk_bytes))
  {
    printf 'general\n    bid 7\n    vid LC\nrc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1\n'
    for ((i = 0; i < count; i++)); do cat chunk.cfg; done
    printf 'rc_hdr\n    hw_ver 2\n    mode 1\n    d_hw_ver 1\nuart\n    1 0 2\n    tx 12\n'
    printf 'rc_hdr\n    hw_ver 3\n    mode 1\n    d_hw_ver 2\ni2c\n    0 1 4\n    sda 20\n'
  } >"$file"
}

# Prints one line and leaves the instructions per byte in $per_byte.
measure_per_byte() {  # FILE
  local ir bytes
  ir=$(instructions ./oem_tool --input="$1" --output=large.bin)
  bytes=$(wc -c <"$1")
  per_byte=$(awk -v i="$ir" -v b="$bytes" 'BEGIN { printf "%.4f", i / b }')
  printf '  %-12s %12s bytes %14s instructions %9s per byte\n' "$1" "$bytes" "$ir" "$per_byte"
}

# The pin map page of the browser test's 128-table board: its size in bytes
# in $page_bytes, and in $page_ms the median time in ms that Chromium takes
# to load and lay it out, empty without a browser.
measure_pinmap_load() {
  local test=$root/tests/pinmap_browser_test.py
  page_ms=
  python3 "$test" --limits-board limits.cfg
  ./oem_tool --input=limits.cfg --output=limits.bin
  ./oem_tool --pinmap=limits.bin >limits.html
  page_bytes=$(wc -c <limits.html)
  if command -v chromium >/dev/null || command -v chromium-browser >/dev/null; then
    page_ms=$(python3 "$test" --load-time limits.html)
  fi
  printf '  image %s bytes, page %s bytes, load %s ms\n' "$(wc -c <limits.bin)" "$page_bytes" \
    "${page_ms:-(not measured: chromium not found)}"
}

# --- the language server ------------------------------------------------------

# A session of `oem_tool --lsp` on standard input: initialize, DOCS
# documents opened with the text of FILE, CHANGES full-text changes of the
# first one, shutdown and exit.
lsp_session() {  # FILE DOCS CHANGES
  local text body d k
  text=$(LC_ALL=C awk 'BEGIN { ORS = "" } { gsub(/\\/, "\\\\"); gsub(/"/, "\\\""); gsub(/\t/, "\\t");
    gsub(/\r/, "\\r"); print $0 "\\n" }' "$1")
  lsp_frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
  for ((d = 0; d < $2; d++)); do
    lsp_frame '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///b'$d'.cfg","languageId":"oem-board","version":1,"text":"'"$text"'"}}}'
  done
  for ((k = 0; k < $3; k++)); do
    lsp_frame '{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///b0.cfg","version":2},"contentChanges":[{"text":"'"$text"'"}]}}'
  done
  lsp_frame '{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
  lsp_frame '{"jsonrpc":"2.0","method":"exit"}'
}

lsp_frame() {  # BODY
  local LC_ALL=C # ${#1} counts bytes
  printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"
}

# Diagnostics after one change, the session's start excluded: the
# difference of sessions with 10 changes and none, over 10. Instructions
# for board.cfg, milliseconds for a 2,000-line board with a finding on
# nearly every line, and the peak RSS with ten board.cfg documents open.
measure_lsp() {
  local ir0 ir10 us0 us20
  lsp_session board.cfg 1 0 >lsp0.in
  lsp_session board.cfg 1 10 >lsp10.in
  awk 'BEGIN { print "general\n    bid 7\nrc_hdr\n    hw_ver 1\n    mode 0\nuart";
    for (i = 6; i < 2000; i += 3) print "    0 0 1\n    tx 10\n    rx 11" }' >lines2000.cfg
  lsp_session lines2000.cfg 1 0 >lsp2000-0.in
  lsp_session lines2000.cfg 1 20 >lsp2000-20.in
  lsp_session board.cfg 10 0 >lsp-ten.in
  ir0=$(instructions ./oem_tool --lsp <lsp0.in)
  ir10=$(instructions ./oem_tool --lsp <lsp10.in)
  lsp_change_ir=$(((ir10 - ir0) / 10))
  us0=$(median_us sh -c './oem_tool --lsp <lsp2000-0.in')
  us20=$(median_us sh -c './oem_tool --lsp <lsp2000-20.in')
  lsp_2000_ms=$(awk -v a="$us0" -v b="$us20" 'BEGIN { printf "%.2f", (b - a) / 20 / 1000 }')
  # Through sh, so that each of the runs reads the session afresh.
  lsp_ten_rss=$(max_rss_kib sh -c './oem_tool --lsp <lsp-ten.in')
  printf '  board.cfg change %s instructions, 2,000-line change %s ms, ten boards open %s KiB\n' \
    "$lsp_change_ir" "$lsp_2000_ms" "$lsp_ten_rss"
}

main() {
  install_missing
  build_release

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$build/oem_tool" "$work/"
  if [ -f "$root/examples/board.cfg" ]; then
    cp "$root/examples/board.cfg" "$work/board.cfg"
  else
    cp "$root/tests/boards/worked_example.cfg" "$work/board.cfg"
  fi
  cp "$root/bench/board-max.cfg" "$work/board-max.cfg"
  cd "$work"
  # The images that the parse and decompile rows read. A decompiled text
  # must compile back into its image: a row for a refused or wrong
  # decompile would measure the wrong work.
  local image
  for image in board board-max; do
    ./oem_tool --input=$image.cfg --output=$image.bin
    ./oem_tool --parse=$image.bin >/dev/null
    ./oem_tool --decompile=$image.bin >$image.decompiled.cfg
    ./oem_tool --input=$image.decompiled.cfg --output=$image.again.bin
    cmp -s $image.bin $image.again.bin || {
      echo "$image.cfg: the decompiled text does not compile back into the same image" >&2
      exit 1
    }
  done
  # The --check row must compile and write the same image: a run that the
  # checks stop before --output= would measure less work.
  ./oem_tool --check --input=board.cfg --output=board.check.bin 2>/dev/null || {
    echo "board.cfg: --check stops the compile" >&2
    exit 1
  }
  cmp -s board.bin board.check.bin || {
    echo "board.cfg: --check changes the image" >&2
    exit 1
  }

  echo "oem_tool $(git -C "$root" describe --always --dirty 2>/dev/null || echo '(no git)'), $(uname -m)"
  echo "board.cfg: $(wc -c <board.cfg) bytes, image $(wc -c <board.bin) bytes;" \
       "board-max.cfg: $(wc -c <board-max.cfg) bytes, image $(wc -c <board-max.bin) bytes"
  echo
  printf '%-26s %12s %7s %9s %7s %10s %7s\n' "" "instructions" "ratio" "median us" "ratio" \
    "maxrss KiB" "ratio"

  true_ir=$(instructions /bin/true)
  true_us=$(median_us /bin/true)
  true_rss=$(max_rss_kib /bin/true)
  row "/bin/true" "$true_ir" "$true_us" "$true_rss"
  measure "board.cfg compile+write" ./oem_tool --input=board.cfg --output=out.bin
  local board_compile_ir=$ir board_compile_us=$us board_compile_rss=$rss
  # The checks trace every line while it compiles.
  measure "board.cfg compile --check" ./oem_tool --check --input=board.cfg --output=out.bin
  local board_check_ir=$ir
  relative_row "  / compile+write" "$board_compile_ir" "$board_compile_us" "$board_compile_rss"
  measure "board.cfg parse" ./oem_tool --parse=board.bin
  local board_parse_ir=$ir board_parse_rss=$rss
  measure "board.cfg decompile" ./oem_tool --decompile=board.bin
  local board_decompile_ir=$ir
  # Version 2 only, the work the report did before it rebuilt every version.
  measure "board.cfg json, version 2" ./oem_tool --hw-ver=2 --json=board.bin
  local board_json_ir=$ir
  measure "board.cfg json" ./oem_tool --json=board.bin
  local board_json_all_ir=$ir
  measure "board.cfg pinmap" ./oem_tool --pinmap=board.bin
  local board_pinmap_ir=$ir
  measure "board.cfg csv" ./oem_tool --csv=board.bin
  local board_csv_ir=$ir
  measure "board.cfg diff two images" ./oem_tool --diff=board.bin,board.bin
  local board_diff_ir=$ir
  measure "board.cfg diff text, image" ./oem_tool --diff=board.cfg,board.bin
  local board_diff_text_ir=$ir
  measure "board-max compile+write" ./oem_tool --input=board-max.cfg --output=out.bin
  local max_compile_ir=$ir max_compile_rss=$rss
  measure "board-max parse" ./oem_tool --parse=board-max.bin
  local max_parse_rss=$rss
  measure "board-max decompile" ./oem_tool --decompile=board-max.bin

  echo
  echo "linear cost, compile+write:"
  write_large_config small.cfg 1
  write_large_config large.cfg "$large_mb"
  local small_per_byte large_per_byte
  measure_per_byte small.cfg
  small_per_byte=$per_byte
  measure_per_byte large.cfg
  large_per_byte=$per_byte
  local spread
  spread=$(awk -v s="$small_per_byte" -v l="$large_per_byte" \
    'BEGIN { d = (l > s ? l - s : s - l) / s * 100; printf "%.2f", d }')
  echo "  difference of instructions per byte: $spread %"

  echo
  echo "--check on a board of 10^6 lines with a finding on every line:"
  # Each line sets again what the one before set: a dead-line on every one.
  awk 'BEGIN { print "rc_hdr\n    hw_ver 1\n    mode 0\nuart\n    0 0 1"; for (i = 0; i < 1000000; i++) print "    tx 4" }' \
    >findings.cfg
  local findings_rss
  "${clean_env[@]}" /usr/bin/time -v -o time.log ./oem_tool --check --input=findings.cfg \
    >/dev/null 2>&1 || true
  findings_rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.log)
  printf '  peak RSS %s KiB\n' "$findings_rss"

  echo
  echo "language server: diagnostics after a change (oem_tool --lsp):"
  measure_lsp

  echo
  echo "reader: oem_find_table against a copy of the image (instructions):"
  measure_reader

  echo "pin map of a 128-table board in headless Chromium:"
  measure_pinmap_load

  echo
  echo "targets:"
  check "board.cfg compile+write instructions / true" "$(ratio "$board_compile_ir" "$true_ir")" 1.0
  check "board-max compile+write instructions / true" "$(ratio "$max_compile_ir" "$true_ir")" 6
  check "1 MB compile+write instructions per byte" "$small_per_byte" 15
  check "${large_mb} MB compile+write instructions per byte" "$large_per_byte" 15
  check "--check of 10^6 findings, peak RSS MiB" "$((findings_rss / 1024))" 64
  check "board.cfg --check instructions / compile+write" \
    "$(ratio "$board_check_ir" "$board_compile_ir")" 1.5
  check "board.cfg parse instructions / true" "$(ratio "$board_parse_ir" "$true_ir")" 0.76
  check "board.cfg decompile instructions / true" "$(ratio "$board_decompile_ir" "$true_ir")" 1.88
  check "board.cfg json, version 2, instructions / true" "$(ratio "$board_json_ir" "$true_ir")" 1.12
  check "board.cfg json, every version, instructions / true" \
    "$(ratio "$board_json_all_ir" "$true_ir")" 1.6
  check "board.cfg diff of two images instructions / true" "$(ratio "$board_diff_ir" "$true_ir")" 2
  check "board.cfg diff of text and image, instructions beyond a compile / true" \
    "$(awk -v d="$board_diff_text_ir" -v c="$board_compile_ir" -v t="$true_ir" \
       'BEGIN { printf "%.2f", (d - c) / t }')" 1.5
  check "board.cfg pinmap instructions / true" "$(ratio "$board_pinmap_ir" "$true_ir")" 1.88
  check "board.cfg csv instructions / true" "$(ratio "$board_csv_ir" "$true_ir")" 1.2
  check "board.cfg compile+write max RSS / true" "$(ratio "$board_compile_rss" "$true_rss")" 1.3
  check "board.cfg parse max RSS / true" "$(ratio "$board_parse_rss" "$true_rss")" 1.3
  check "board-max compile+write max RSS / true" "$(ratio "$max_compile_rss" "$true_rss")" 1.3
  check "board-max parse max RSS / true" "$(ratio "$max_parse_rss" "$true_rss")" 1.3
  check "1 MB vs ${large_mb} MB instructions per byte, % apart" "$spread" 10
  check "reader find / image copy, worst example" "$reader_worst" 3
  check "--lsp change of board.cfg instructions / --check compile" \
    "$(ratio "$lsp_change_ir" "$board_check_ir")" 1.5
  check "--lsp change of a 2,000-line board, ms" "$lsp_2000_ms" 20
  check "--lsp with ten boards open, peak RSS MiB" "$((lsp_ten_rss / 1024))" 16
  check "128-table pin map page bytes" "$page_bytes" 2000000
  [ -z "$page_ms" ] || check "128-table pin map load in Chromium, ms" "$page_ms" 1500
  return $missed
}

main "$@"
