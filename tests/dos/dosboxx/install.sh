#!/usr/bin/env bash
# Installs the pinned emulators package (package-lock.json) into DEST, a
# directory of the build tree, with npm ci; again only when the lock file
# changed since. The source tree gets no node_modules.
#   install.sh DEST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:?usage: install.sh DEST}
mkdir -p "$dest"
stamp=$dest/node_modules/.kit-installed-lock.json
if cmp -s "$here/package-lock.json" "$stamp" && [ -f "$dest/node_modules/emulators/dist/wdosbox-x.wasm" ]; then
  echo "dosboxx: emulators already installed in $dest"
  exit 0
fi
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "dosboxx: $tool not found (scripts/install-deps.sh test installs it)" >&2
    exit 1
  fi
done
cp "$here/package.json" "$here/package-lock.json" "$dest/"
cd "$dest"
# No install scripts run: the package is files only.
if ! timeout 600 npm ci --no-audit --no-fund --ignore-scripts; then
  echo "dosboxx: npm ci failed in $dest (is the npm registry reachable?)" >&2
  exit 1
fi
cp "$here/package-lock.json" "$stamp"
