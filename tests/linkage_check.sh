#!/usr/bin/env bash
# Fails when the oem_tool binary would load the shared C++ runtime: the
# program uses nothing from it, so libstdc++ or libgcc_s among the NEEDED
# entries of its dynamic section means something pulled it back in.
#
# usage: linkage_check.sh BINARY [sanitized]
# A sanitizer build links runtimes of its own that need other libraries;
# it is skipped with status 77.
set -euo pipefail

binary=$1
if [ "${2:-}" = sanitized ]; then
  echo "skipped: sanitizer build"
  exit 77
fi

if command -v readelf >/dev/null; then
  dynamic=$(readelf -d "$binary")
elif command -v objdump >/dev/null; then
  dynamic=$(objdump -p "$binary")
else
  echo "skipped: neither readelf nor objdump is installed"
  exit 77
fi

# readelf and objdump fail on a file that is no ELF object, which ends the
# script through set -e; a static binary simply has no NEEDED entries.
needed=$(printf '%s\n' "$dynamic" | grep NEEDED || true)
printf 'NEEDED by %s:\n%s\n' "$binary" "${needed:-(none)}"
if printf '%s\n' "$needed" | grep -E 'libstdc\+\+|libgcc_s|libc\+\+'; then
  echo "FAIL: $binary loads a shared C++ runtime" >&2
  exit 1
fi
echo "ok: no shared C++ runtime"
