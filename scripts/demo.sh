#!/usr/bin/env bash
# Set-up, build, install the VST3 bundle to ~/.vst3 and let the headless host conduct a song.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build"
"$root/scripts/setup.sh" "$build_dir"

bundle="$build_dir/Quillmarch_artefacts/Release/VST3/Quillmarch by Kestrova.vst3"
mkdir -p "$HOME/.vst3"
echo "==> Installing the bundle to $HOME/.vst3"
rm -rf "$HOME/.vst3/Quillmarch by Kestrova.vst3"
cp -R "$bundle" "$HOME/.vst3/"

echo "==> Running the plug-in in the headless host (its saved state goes to $build_dir)"
cd "$build_dir"
"$build_dir/tools/quillmarch-host" "$HOME/.vst3/Quillmarch by Kestrova.vst3" "$root/tools/demo.transport"
