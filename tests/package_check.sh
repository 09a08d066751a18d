#!/usr/bin/env bash
# Builds the .deb and the .tar.gz of a build tree twice, a second apart, and
# checks what they hold, that both runs give the same bytes, that the
# packages hold the binary `cmake --install` installs, and, where lintian is
# installed, that lintian finds no error and no warning in the .deb.
#
# usage: package_check.sh CPACK CMAKE BUILD_DIR
set -euo pipefail

cpack=$1
cmake=$2
build=$3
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

docdir=./usr/share/doc/oem-tool
deb_files=$(dpkg-deb -c "$work/first/$deb")
for path in ./usr/bin/oem_tool ./usr/share/man/man1/oem_tool.1.gz \
            $docdir/README.md $docdir/copyright $docdir/changelog.gz $docdir/examples/board.cfg \
            ./usr/include/oem_reader.h ./usr/lib/liboem_reader.a ./usr/share/pkgconfig/oem_reader.pc \
            ./usr/lib/cmake/oem_reader/oem_reader-config.cmake $docdir/reader.md; do
  grep -q " $path\$" <<<"$deb_files" || fail "$deb lacks $path"
done
control=$(dpkg-deb -f "$work/first/$deb")
grep -q '^Package: oem-tool$' <<<"$control" || fail "$deb: wrong package name"
grep -q '^Maintainer: ' <<<"$control" || fail "$deb: no maintainer"

# The newest changelog entry is the version being packed.
dpkg-deb -x "$work/first/$deb" "$work/deb"
version=$(sed -n 's/^Version: //p' <<<"$control")
entry=$(gzip -dc "$work/deb/$docdir/changelog.gz" | head -n 1)
[[ $entry == "oem-tool ($version) "* ]] || fail "changelog starts with '$entry', not version $version"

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

# Installing by hand gives the packages' binary, stripped the same way.
"$cmake" --install "$build" --prefix "$work/installed" >/dev/null
cmp "$work/installed/bin/oem_tool" "$work/deb/usr/bin/oem_tool" ||
  fail "cmake --install and $deb hold different binaries"
cmp "$work/installed/bin/oem_tool" "$tool" || fail "cmake --install and $tgz hold different binaries"

if command -v lintian >/dev/null; then
  # Its log is shown on a finding only: run as root, it always adds a note.
  lintian --fail-on error,warning "$work/first/$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports on $deb"; }
  echo "lintian: no error and no warning"
else
  echo "lintian is not installed, not run"
fi
echo "ok: $deb and $tgz, identical in two runs"
