#!/usr/bin/env bash
# Fails when the oem_tool binary would load the shared C++ runtime: the
# program uses nothing from it, so libstdc++, libgcc_s or libc++ among the
# libraries it loads means something pulled it back in. Reads ELF binaries
# (the NEEDED entries) and Windows executables (the imported DLLs).
#
# usage: linkage_check.sh BINARY [CMAKE GENERATOR CXX_COMPILER BUILD_TYPE SOURCE_DIR]
# A static binary loads nothing, so it would pass whatever it is built
# from. Given the build's tools and sources, the script also links the same
# program dynamically in a scratch directory and checks that one, which is
# what the release binary would load if it were not linked statically.
set -euo pipefail

binary=$1
shift

fail() { echo "FAIL: $*" >&2; exit 1; }

# The shared libraries a binary loads, one a line; nothing for a static one.
# readelf and objdump fail on a file that is neither ELF nor PE, which ends
# the script through set -e.
loaded_libraries() {
  if readelf -h "$1" >/dev/null 2>&1; then
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
  else
    objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
  fi
}

check() {
  local libraries
  libraries=$(loaded_libraries "$1")
  printf 'loaded by %s:\n%s\n' "$1" "${libraries:-(none)}"
  if grep -E 'libstdc\+\+|libgcc_s|libc\+\+|libwinpthread' <<<"$libraries"; then
    fail "$1 loads a shared C++ runtime"
  fi
}

command -v readelf >/dev/null && command -v objdump >/dev/null || {
  echo "skipped: readelf and objdump (binutils) are needed"
  exit 77
}
check "$binary"

if [ $# -eq 5 ] && [ -z "$(loaded_libraries "$binary")" ]; then
  cmake=$1 generator=$2 cxx=$3 build_type=$4 source=$5
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if ! { "$cmake" -S "$source" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
           -DCMAKE_BUILD_TYPE="$build_type" -DOEM_TOOL_STATIC=OFF -DOEM_TOOL_BUILD_TESTS=OFF &&
         "$cmake" --build "$work/build" --target oem_tool; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    fail "the dynamically linked build failed"
  fi
  dynamic=$work/build/$(basename "$binary")
  [ -n "$(loaded_libraries "$dynamic")" ] || fail "$dynamic loads no library: not linked dynamically"
  check "$dynamic"
fi
echo "ok: no shared C++ runtime"
