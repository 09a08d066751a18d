#!/bin/bash
# The git set-up of docs/diff.md in a scratch repository: --decompile= as
# the textconv filter of *.bin files, so that `git diff` shows board
# configuration lines, and --diff= as a difftool. Two commits of an image
# that differ by one moved pin; each tool must show that pin.
#
#     git_diff_check.sh OEM_TOOL SOURCE_DIR
#
# Exit status 0, 1 with the reason on standard error, 77 without git.
set -u
tool=$1
source_dir=$2
command -v git >/dev/null || { echo "no git" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "git_diff_check: $*" >&2; exit 1; }

export GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_PAGER=cat
git init -q repo && cd repo || fail "git init"
git config user.email test@example.org
git config user.name test
echo '*.bin diff=oem' > .gitattributes
git config diff.oem.textconv "sh -c '\"$tool\" --decompile=/dev/stdin <\"\$0\"'"
git config difftool.oem.cmd "\"$tool\" --diff=\"\$LOCAL,\$REMOTE\""

"$tool" --input="$source_dir/examples/minimal.cfg" --output=board.bin || fail "compile"
git add .gitattributes board.bin && git commit -qm "one pin" || fail "commit"
sed 's/^    tx 10$/    tx 9/' "$source_dir/examples/minimal.cfg" > "$work/moved.cfg"
"$tool" --input="$work/moved.cfg" --output=board.bin || fail "compile the moved pin"
git commit -qam "the pin moved" || fail "commit"

textconv=$(git diff HEAD~1 HEAD -- board.bin) || fail "git diff"
changed=$(printf '%s\n' "$textconv" | grep '^[-+] ' )
expected='-    # GPIO 10: uart 0 tx, output GPIO_MTX_UART0_TXD_OUT
-    tx 10
+    # GPIO 9: uart 0 tx, output GPIO_MTX_UART0_TXD_OUT
+    tx 9'
[ "$changed" = "$expected" ] || fail "git diff shows:
$textconv"

difftool=$(git difftool -y -t oem HEAD~1 HEAD -- board.bin 2>&1) || fail "git difftool: $difftool"
[ "$difftool" = "hw 0x00000002: slot 0 uart0 tx: gpio 10 -> 9" ] || fail "git difftool shows:
$difftool"
exit 0
