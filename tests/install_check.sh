#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and runs what was installed:
# the binary must work from its new place, and the man page, the documents
# and the examples must sit in the GNU directories, the documents under the
# package's name oem-tool.
#
# usage: install_check.sh CMAKE BUILD_DIR
set -euo pipefail

cmake=$1
build=$2
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

tool=$prefix/bin/oem_tool
[ -x "$tool" ] || fail "no executable at bin/oem_tool"
man=$prefix/share/man/man1/oem_tool.1.gz
gzip -t "$man" 2>/dev/null || fail "no compressed man page at share/man/man1/oem_tool.1.gz"
docdir=$prefix/share/doc/oem-tool
for doc in README.md board-config.md image-format.md report.md checks.md report-json.md \
           oem-report.schema.json pinmap.md pinmap.png copyright changelog.gz examples/board.cfg; do
  [ -f "$docdir/$doc" ] || fail "no $doc in share/doc/oem-tool"
done

cd "$work"
# A run without --input writes the cleared block alone.
"$tool" --output=cleared.bin || fail "--output= exited with $?"
size=$(wc -c < cleared.bin)
[ "$size" -eq 1031 ] || fail "cleared image has $size bytes, not 1031"
# Behind the check byte, nothing of a cleared block is set.
[ -z "$(tail -c +2 cleared.bin | tr -d '\0')" ] || fail "cleared block holds a set byte"

# Every installed example compiles, and its image passes the inspector.
for cfg in "$docdir"/examples/*.cfg; do
  name=$(basename "$cfg" .cfg)
  "$tool" --input="$cfg" --output="$name.bin" || fail "$name.cfg does not compile"
  "$tool" --parse="$name.bin" > "$name.txt" || fail "image of $name.cfg fails --parse"
  grep -q "resource crc check pass" "$name.txt" || fail "no CRC pass line for $name.cfg"
done
echo "ok: installed into $prefix and ran $tool"
