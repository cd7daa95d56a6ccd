#!/usr/bin/env bash
# Fetches the OFL typefaces the windows embed, from their npm packages, into assets/.
# The build uses the committed files; run this only to refresh them (it needs npm and the
# registry). Usage: scripts/fetch-fonts.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
assets="$root/assets"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# package@version, file inside the package, name under assets/
fonts=(
  "@expo-google-fonts/space-grotesk@0.4.1|400Regular/SpaceGrotesk_400Regular.ttf|SpaceGrotesk-Regular.ttf"
  "@expo-google-fonts/space-grotesk@0.4.1|700Bold/SpaceGrotesk_700Bold.ttf|SpaceGrotesk-Bold.ttf"
  "@expo-google-fonts/jetbrains-mono@0.4.1|500Medium/JetBrainsMono_500Medium.ttf|JetBrainsMono-Medium.ttf"
)

for entry in "${fonts[@]}"; do
  IFS='|' read -r package inner target <<<"$entry"
  echo "==> $package"
  tarball="$(cd "$work" && npm pack --silent "$package")"
  folder="$work/${tarball%.tgz}"
  mkdir -p "$folder"
  tar -xzf "$work/$tarball" -C "$folder"
  source="$(find "$folder/package" -type f -name "$(basename "$inner")" | head -n 1)"
  if [ -z "$source" ]; then
    echo "error: $(basename "$inner") is not in $package" >&2
    exit 1
  fi
  cp "$source" "$assets/$target"
  # The typeface's own licence (the SIL Open Font License) travels with it.
  if [ ! -f "$folder/package/LICENSE_FONT" ]; then
    echo "error: $package carries no font licence" >&2
    exit 1
  fi
  cp "$folder/package/LICENSE_FONT" "$assets/${target%.ttf}-OFL.txt"
done

echo "==> Fonts written to $assets"
