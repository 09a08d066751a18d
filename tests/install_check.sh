#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and runs what was installed:
# the binary must work from its new place, and the man page, the documents
# and the examples must sit in the GNU directories, the documents under the
# package's name oem-tool. A program built against the installed reader,
# once through pkg-config and once through find_package(), must find the
# table of an image the installed tool wrote.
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

# reader_consumer NAME PROGRAM: the program finds version 2 of the
# three-level example.
reader_consumer() {
  local out
  out=$("$2" three-levels.bin 2) || fail "$1: the reader finds no table: $out"
  [ "$out" = "hw version 2: no error" ] || fail "$1: the reader says '$out'"
}
cat > consumer.c <<'EOF'
#include <stdio.h>
#include <stdlib.h>

#include <oem_reader.h>

int main(int argc, char **argv)
{
    static uint8_t image[4096];
    uint8_t table[OEM_TABLE_SIZE];
    FILE *f = argc == 3 ? fopen(argv[1], "rb") : NULL;
    size_t size;
    int err;
    if (!f)
        return 2;
    size = fread(image, 1, sizeof image, f);
    fclose(f);
    err = oem_check_image(image, size);
    if (err == OEM_OK)
        err = oem_find_table(image, size, (uint32_t)strtoul(argv[2], NULL, 0), table);
    if (err == OEM_OK)
        err = oem_check_table(table);
    printf("hw version %u: %s\n", err == OEM_OK ? (unsigned)oem_table_hw_version(table) : 0u,
           oem_strerror(err));
    return err != OEM_OK;
}
EOF
command -v pkg-config >/dev/null || fail "pkg-config is not installed"
cc_flags=$(PKG_CONFIG_PATH=$prefix/share/pkgconfig pkg-config --cflags --libs oem_reader) ||
  fail "pkg-config does not find oem_reader in share/pkgconfig"
# shellcheck disable=SC2086 # the flags are a list of words
cc -std=c99 -Wall -Werror consumer.c $cc_flags -o consumer-pc || fail "the pkg-config consumer does not build"
reader_consumer pkg-config ./consumer-pc

mkdir cmake-consumer
cat > cmake-consumer/CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES C)
find_package(oem_reader 1 REQUIRED)
add_executable(consumer ../consumer.c)
target_link_libraries(consumer PRIVATE oem_reader::oem_reader)
EOF
{ "$cmake" -S cmake-consumer -B cmake-consumer/build -G Ninja -DCMAKE_PREFIX_PATH="$prefix" &&
  "$cmake" --build cmake-consumer/build; } >cmake-consumer.log 2>&1 ||
  { cat cmake-consumer.log >&2; fail "the find_package consumer does not build"; }
reader_consumer find_package cmake-consumer/build/consumer
echo "ok: installed into $prefix and ran $tool and two programs built against the reader"
