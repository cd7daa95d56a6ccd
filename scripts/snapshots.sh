#!/usr/bin/env bash
# Builds (as scripts/setup.sh does) and writes a PNG of every view built so far, at its default
# size, into one folder, each named for what it shows; then pictures of the master window read
# back from the screen after real events in the headless host (screen-*.png).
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

# The master window as the screen shows it after real events: the headless host loads the bundle
# as a DAW does, plays the demo song and opens the lower editor on a lane of each kind
# (tools/master-screens.ui); each picture is read back from the X server. The host works in a
# folder of its own, with a user data folder of its own, which goes when it is done.
bundle="$root/build/Quillmarch_artefacts/Release/VST3/Quillmarch by Kestrova.vst3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/tools/demo-song.state" "$work/"
mkdir -p "$work/config" "$folder"
echo "==> Writing the master window's screens to $folder"
if ! (cd "$work" && XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" \
  "$root/build/tools/quillmarch-host" --gui --ui-script "$root/tools/master-screens.ui" "$bundle" >"$work/host.log" 2>&1); then
  cat "$work/host.log"
  exit 1
fi
mv "$work"/screen-*.png "$folder/"
