#!/usr/bin/env bash
# Short fuzz run for CI: builds the libFuzzer targets with clang++ and runs
# each for a minute over a scratch copy of its committed corpus (every
# directory of fuzz/corpus/ is the corpus of the target of its name). Any
# crash, sanitizer report, leak or hang fails the script; the input that
# caused it is kept in build-fuzz/findings/.
#
# FUZZ_SECONDS overrides the time per target (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOEM_TOOL_FUZZ=ON -DOEM_TOOL_BUILD_TESTS=OFF
cmake --build "$build"

# The corpora grow in the build tree: a run that is killed before its trap
# leaves them nowhere else, and the next run starts them afresh.
scratch="$build/corpus-run"
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
findings="$build/findings"
rm -rf "$findings"
mkdir -p "$findings"

# Leaks count as findings; a sanitizer report ends the process at once.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"

status=0
for corpus in "$root"/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  echo "== fuzz_$target for ${seconds}s"
  cp -r "$corpus" "$scratch/$target"
  # The targets print a report, messages and warnings per input, which
  # close_fd_mask=3 drops; libFuzzer and the sanitizers still report on a
  # descriptor of their own. Run a target on a finding to see its messages.
  if ! "$build/fuzz/fuzz_$target" "$scratch/$target" \
      -dict="$root/fuzz/oem.dict" -max_total_time="$seconds" -timeout=10 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/$target-"; then
    echo "fuzz_$target: finding, input kept in $findings" >&2
    status=1
  fi
done
exit "$status"
