#!/usr/bin/env bash
# Builds oem_tool twice from two copies of the sources, in source and build
# directories of different names and lengths, and checks that the two
# binaries are the same bytes, that neither names a directory it was built
# in, and that both write the same image for every example.
#
# usage: reproducible_check.sh CMAKE GENERATOR CXX_COMPILER SOURCE_DIR [CMAKE_ARG...]
# Both Release and RelWithDebInfo are checked; the second one carries debug
# information, where directory names would show first. The extra arguments
# go to both configurations.
set -euo pipefail

cmake=$1
generator=$2
cxx=$3
source=$4
shift 4
extra_args=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Only what the program itself is built from; the tests stay off.
copy_sources() {
  mkdir -p "$1"
  cp -R "$source/CMakeLists.txt" "$source/cmake" "$source/packaging" "$source/src" "$source/include" \
    "$source/reader" "$1/"
}

build() {  # SOURCE_COPY BUILD_DIR BUILD_TYPE
  if ! { "$cmake" -S "$1" -B "$2" -G "$generator" -DCMAKE_BUILD_TYPE="$3" \
           -DCMAKE_CXX_COMPILER="$cxx" -DOEM_TOOL_BUILD_TESTS=OFF "${extra_args[@]}" &&
         "$cmake" --build "$2" --target oem_tool oem_reader; } >"$2.log" 2>&1; then
    cat "$2.log" >&2
    fail "$3 build in $2 failed"
  fi
}

src_a=$work/a
src_b=$work/second-copy/of/the/sources
copy_sources "$src_a"
copy_sources "$src_b"

for type in Release RelWithDebInfo; do
  out_a=$work/build-a-$type
  out_b=$work/b/a-longer-build-directory-$type
  mkdir -p "$work/b"
  build "$src_a" "$out_a" "$type"
  build "$src_b" "$out_b" "$type"

  cmp "$out_a/oem_tool" "$out_b/oem_tool" || fail "$type: the two binaries differ"
  cmp "$out_a/reader/liboem_reader.a" "$out_b/reader/liboem_reader.a" ||
    fail "$type: the two reader libraries differ"
  # Both builds mapped their own directories away; any trace of the
  # scratch directory means a path slipped through.
  if grep -q -a -F "$work" "$out_a/oem_tool" "$out_a/reader/liboem_reader.a"; then
    fail "$type: the binary or the reader library names its build or source directory"
  fi

  for cfg in "$source"/examples/*.cfg; do
    name=$(basename "$cfg" .cfg)
    (cd "$work" && "$out_a/oem_tool" --input="$cfg" --output="$name-a.bin" &&
                   "$out_b/oem_tool" --input="$cfg" --output="$name-b.bin") ||
      fail "$type: $name.cfg does not compile"
    cmp "$work/$name-a.bin" "$work/$name-b.bin" || fail "$type: images of $name.cfg differ"
  done
  echo "ok: $type builds are identical"
done
