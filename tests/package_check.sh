#!/usr/bin/env bash
# Builds the .deb and the .tar.gz of a build tree twice, a second apart, and
# checks what they hold and that both runs give the same bytes.
#
# usage: package_check.sh CPACK BUILD_DIR
set -euo pipefail

cpack=$1
build=$2
if ! command -v dpkg-deb >/dev/null; then
  echo "skipped: dpkg-deb is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

pack() {
  "$cpack" --config "$build/CPackConfig.cmake" -B "$work/$1" >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log" >&2; fail "cpack failed"; }
}
pack first
sleep 1
pack second

deb=$(basename "$work"/first/*.deb)
tgz=$(basename "$work"/first/*.tar.gz)
for f in "$deb" "$tgz"; do
  cmp "$work/first/$f" "$work/second/$f" || fail "$f differs between two cpack runs"
done

deb_files=$(dpkg-deb -c "$work/first/$deb")
for path in ./usr/bin/oem_tool ./usr/share/man/man1/oem_tool.1 \
            ./usr/share/doc/oem_tool/README.md ./usr/share/doc/oem_tool/examples/board.cfg; do
  grep -q " $path\$" <<<"$deb_files" || fail "$deb lacks $path"
done
control=$(dpkg-deb -f "$work/first/$deb")
grep -q '^Package: oem-tool$' <<<"$control" || fail "$deb: wrong package name"
grep -q '^Maintainer: ' <<<"$control" || fail "$deb: no maintainer"

# The archive unpacks to a relocatable tree whose binary runs in place.
tar -xzf "$work/first/$tgz" -C "$work"
tool=$(ls "$work"/oem_tool-*/bin/oem_tool)
# A dynamically linked binary needs the C library package; a static one
# needs nothing.
if readelf -d "$tool" | grep -q NEEDED; then
  grep -q '^Depends: .*libc6' <<<"$control" || fail "$deb: no dependency on libc6"
fi
(cd "$work" && "$tool" --output=cleared.bin) || fail "packed binary does not run"
[ "$(wc -c < "$work/cleared.bin")" -eq 1031 ] || fail "packed binary wrote a wrong image"
echo "ok: $deb and $tgz, identical in two runs"
