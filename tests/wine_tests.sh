#!/usr/bin/env bash
# Runs the tests that start oem_tool as a child process against the Windows
# build, under wine: builds the native test suite with a wrapper that
# starts `wine64 oem_tool.exe` as the program under test, runs it, and then
# checks that both builds give the same bytes on every input of the tree.
# wine runs in a private prefix, and keeps its server's socket in a
# private TMPDIR; both are made here and removed on exit.
#
# usage: wine_tests.sh OEM_TOOL_EXE TEST_BUILD_DIR
# WINE64 and WINESERVER name the wine programs when they are elsewhere.
set -euo pipefail

exe=$(realpath "$1")
build=$2
source=$(cd "$(dirname "$0")/.." && pwd)
wine64=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
wineserver=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver64)}

# Tests whose expected bytes hold what a Linux system does, not what the
# program does; each one is left out with the reason:
excluded=(
  # A directory as --input= or --parse=: Linux opens it and fails the read
  # ("error reading NAME: Is a directory", after the "succeed" line of
  # --parse=), Windows fails the open ("Permission denied").
  CompilerRun.InputFileErrors
  Failure/UnusablePath.EndsWithItsMessage/InputDirectory
  Failure/UnusablePath.EndsWithItsMessage/ParseDirectory
  # A directory as --output=: the open fails with "Permission denied" on
  # Windows, "Is a directory" on Linux.
  Writer.OpenFailuresNameOemBin
  Failure/UnusablePath.EndsWithItsMessage/OutputDirectory
  # --output=/dev/full: Windows has no device that is always full; under
  # wine the write succeeds.
  Writer.FullDiskIsAnError
  Failure.OutputErrorAfterACompileKeepsStatusOne
  Failure/UnusablePath.EndsWithItsMessage/OutputDeviceFull
  # A file name holding a line feed and a backslash: Windows allows no line
  # feed in a name and reads the backslash as a directory separator.
  Decompile.TheHeaderCommentEscapesTheFileName
)

export WINEDEBUG=-all
# No .NET or HTML engine: oem_tool needs neither, and wine would otherwise
# try to install them into the new prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine_root=$(mktemp -d)
export WINEPREFIX=$wine_root/prefix TMPDIR=$wine_root/tmp
mkdir "$WINEPREFIX" "$TMPDIR"
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$wine_root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One wine server for all the runs, started before anything else runs in
# the prefix; a fresh prefix prints its set-up messages on the first run,
# so it is made now.
"$wineserver" -p
"$wine64" wineboot --init >/dev/null 2>&1

mkdir -p "$build"
build=$(realpath "$build")
wrapper=$build/oem_tool_under_wine
cat >"$wrapper" <<EOF
#!/bin/sh
# oem_tool.exe under wine, with its status and both output streams as they are.
WINEPREFIX='$WINEPREFIX' TMPDIR='$TMPDIR' WINEDEBUG=-all exec '$wine64' '$exe' "\$@"
EOF
chmod +x "$wrapper"

cmake -S "$source" -B "$build" -G Ninja -DOEM_TOOL_UNDER_TEST="$wrapper" >/dev/null
cmake --build "$build" --target oem_tool oem_tool_tests

filter=-$(IFS=:; echo "${excluded[*]}")
echo "== test suite under wine, without: ${excluded[*]}"
"$build/tests/oem_tool_tests" --gtest_filter="$filter" --gtest_brief=1

echo "== same bytes as the native build"
bash "$source/tests/same_bytes_check.sh" "$build/oem_tool" "$wrapper" "$source"
