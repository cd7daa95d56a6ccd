#!/usr/bin/env bash
# Builds (as scripts/setup.sh does) and writes a PNG of every view built so far, at its default
# size, into one folder, each named for what it shows.
# Usage: scripts/snapshots.sh [folder]   (default: snapshots/ at the top of the repository)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
folder="$(realpath -m "${1:-$root/snapshots}")"

"$root/scripts/setup.sh" "$root/build"
echo "==> Writing the views to $folder"
# The menu pictures open real windows: the writer runs on an X server of its own, so the pictures
# never depend on the desktop it is started from (or need one).
xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" "$root/build/tests/quillmarch_snapshots" "$folder"
# The master window as the README shows it.
mkdir -p "$root/docs"
cp "$folder/master-eight.png" "$root/docs/master-window.png"
