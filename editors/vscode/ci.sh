#!/usr/bin/env bash
# CI stage of the editor extension: its npm packages as the lock file pins
# them, the grammar checked against a fresh generation from the compiler
# sources and tested on sample lines and on the examples, the client tested,
# and the .vsix packed with the registry's packaging tool and checked.
#   bash editors/vscode/ci.sh [OEM_TOOL]
# With OEM_TOOL (a built oem_tool), the grammar is also tested on what its
# decompiler writes.
set -euo pipefail
if [ $# -gt 0 ]; then
  [ -x "$1" ] || { echo "ci.sh: $1 is no program" >&2; exit 1; }
  OEM_TOOL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  export OEM_TOOL
fi
cd "$(dirname "$0")"

command -v node >/dev/null && command -v npm >/dev/null ||
  { echo "ci.sh: node and npm are needed" >&2; exit 1; }
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "ci.sh: the packaging tool needs node 20 or later, this is $(node --version)" >&2
  exit 1
fi

# No install scripts: none of the pinned packages needs one to work here,
# and one of them would fetch a signing binary that packaging never uses.
npm ci --ignore-scripts --no-audit --no-fund
npm test
rm -f oem-board.vsix
npm run package </dev/null
node test/check-vsix.js oem-board.vsix
