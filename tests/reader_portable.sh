#!/usr/bin/env bash
# The reader as firmware builds it: cross-compiled for a Cortex-M0 at -Os,
# freestanding, with no symbol from outside but memcpy and memset, at most
# 2048 bytes of .text and at most 1024 bytes of stack on its deepest path;
# clean under cppcheck; and its unit table run for a big-endian target
# (s390x) under qemu-user, where a field read through a cast would fail.
# Prints the figures it checks. Any tool that is missing fails the script.
#
# usage: reader_portable.sh [WORK_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d)}
mkdir -p "$work"
reader=$root/reader
warnings=(-std=c99 -Wall -Wextra -Wshadow -Wformat=2 -Wcast-qual -Wconversion -Wcast-align
          -pedantic -Werror)

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in arm-none-eabi-gcc arm-none-eabi-nm arm-none-eabi-size cppcheck python3 \
            s390x-linux-gnu-gcc qemu-s390x; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

echo "== Cortex-M0"
(cd "$work" && arm-none-eabi-gcc "${warnings[@]}" -mcpu=cortex-m0 -mthumb -Os -ffreestanding \
   -nostdlib -fcallgraph-info=su -c "$reader/oem_reader.c" -o m0.o)
undefined=$(arm-none-eabi-nm -u "$work/m0.o" | awk '{ print $2 }' | sort -u)
for symbol in $undefined; do
  case $symbol in
    memcpy | memset) ;;
    *) fail "the reader needs $symbol" ;;
  esac
done
echo "undefined symbols: $(echo $undefined)"
text=$(arm-none-eabi-size -A "$work/m0.o" | awk '$1 == ".text" { print $2 }')
rodata=$(arm-none-eabi-size -A "$work/m0.o" | awk '$1 ~ /^\.rodata/ { n += $2 } END { print n + 0 }')
echo ".text: $text bytes (limit 2048); read-only data: $rodata bytes"
[ "$text" -le 2048 ] || fail ".text is $text bytes"
python3 "$reader/tests/stack_depth.py" "$work/m0.ci" >"$work/stack.txt"
sed 's/^/stack of /; s/$/ bytes/' "$work/stack.txt"
deepest=$(sort -k2 -n "$work/stack.txt" | tail -n 1 | cut -d' ' -f2)
[ "$deepest" -le 1024 ] || fail "the deepest stack is $deepest bytes"

echo "== cppcheck"
cppcheck --quiet --std=c99 --enable=warning,style,performance,portability --error-exitcode=1 \
  --inline-suppr -I "$reader" "$reader/oem_reader.c" "$reader/tests/reader_unit.c" ||
  fail "cppcheck reports on the reader"
echo "cppcheck: no finding"

echo "== big-endian (s390x, qemu-user)"
s390x-linux-gnu-gcc "${warnings[@]}" -O2 -I "$reader" "$reader/oem_reader.c" \
  "$reader/tests/reader_unit.c" -o "$work/reader_unit-s390x"
out=$(qemu-s390x -L /usr/s390x-linux-gnu "$work/reader_unit-s390x") || { echo "$out"; fail "unit table on s390x"; }
echo "$out"
[[ $out == "big-endian host: 0 failure(s)" ]] || fail "the unit table did not run big-endian"
