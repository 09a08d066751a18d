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
  # A directory as --input=, --parse= or --fmt=: Linux opens it and fails
  # the read ("error reading NAME: Is a directory", after the "succeed"
  # line of --parse=), Windows fails the open ("Permission denied").
  CompilerRun.InputFileErrors
  FmtTool.ADirectoryFailsTheRead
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
  # File size limits, file modes and symbolic links are POSIX's: the
  # Windows build writes an image through, and has no such limit to meet.
  OutputSafety.*
  # A reader of standard output that has gone: the tests expect what the
  # broken-pipe signal of a POSIX system does, which Windows does not have,
  # and the wrapper below holds the output back, so that the program never
  # meets the closed pipe.
  Driver.ReaderOfStandardOutputGoneBeforeTheFinalFlush
  Driver.ReaderOfStandardOutputGoneDuringALongReport
  # File names Windows cannot hold: a name allows no control character and
  # no quote, a backslash separates directories, and bytes that are no
  # valid UTF-8 do not come through the conversion of names to UTF-16. The
  # two JSON tests of damaged images have one such name among their cases;
  # the second one also a directory as the file.
  Decompile.TheHeaderCommentEscapesTheFileName
  Decompile.TheHeaderCommentEscapesEveryByteOutsidePrintableAscii
  Checks.AFileNameIsEscapedAlikeInEveryLine
  PinTable.NamesAndVendorCodesThatNeedQuoting
  JsonReport.FileNamesKeepOnlyValidUtf8
  # A pseudo-terminal is a POSIX device; what the Windows build sees of one
  # under wine is not what a Windows console is.
  Escape.MessagesEscapeQuotedBytesOnATerminalOnly
  Escape.TheDecompiledVendorLineEscapesOnATerminalOnly
  Escape.TheReportEscapesFileBytesOnATerminalOnly
  JsonReport.DamagedImagesValidateAndCarryTheErrorTheTextReportEndsWith
  JsonReport.AFailedCheckEndsTheRunAfterTheWholeDocument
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
retries=$build/wine_retries.log
rm -f "$retries"
cat >"$wrapper" <<EOF
#!/bin/sh
# oem_tool.exe under wine. Now and then wine fails to start a program and
# ends silently, or its loader trips an assertion of the C library at exit
# (status 127). A run that ends so is made once more, and noted in
# $retries; a fault of the program itself shows again. What the program
# printed is held back until its last run has ended, then handed on with
# its status as it is.
export WINEPREFIX='$WINEPREFIX' TMPDIR='$TMPDIR' WINEDEBUG=-all
out=\$(mktemp) && err=\$(mktemp) || exit 125
trap 'rm -f "\$out" "\$err"' EXIT
for attempt in 1 2; do
  '$wine64' '$exe' "\$@" >"\$out" 2>"\$err"
  status=\$?
  if [ \$status -eq 127 ] && grep -q '^Inconsistency detected by ld.so' "\$err"; then
    :
  elif [ \$status -ne 0 ] && [ ! -s "\$out" ] && [ ! -s "\$err" ]; then
    :
  else
    break
  fi
  echo "status \$status, run again: \$*" >>'$retries'
done
cat "\$out"
cat "\$err" >&2
exit \$status
EOF
chmod +x "$wrapper"

cmake -S "$source" -B "$build" -G Ninja -DOEM_TOOL_UNDER_TEST="$wrapper" >/dev/null
cmake --build "$build" --target oem_tool oem_tool_tests

filter=-$(IFS=:; echo "${excluded[*]}")
echo "== test suite under wine, without: ${excluded[*]}"
"$build/tests/oem_tool_tests" --gtest_filter="$filter" --gtest_brief=1

echo "== same bytes as the native build"
bash "$source/tests/same_bytes_check.sh" "$build/oem_tool" "$wrapper" "$source"

if [ -s "$retries" ]; then
  echo "wine failed to run oem_tool.exe $(wc -l <"$retries") time(s); each run was made again:"
  cat "$retries"
fi
