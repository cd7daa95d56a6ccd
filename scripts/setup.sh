#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]
# QUILLMARCH_BUILD_TARGETS (blank-separated) builds only those targets; QUILLMARCH_BUILD_JOBS sets
# the number of parallel jobs (all cores by default).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true

packages=(
  build-essential cmake ninja-build pkg-config ccache git lld
  # The compiler: clang 14 and its sanitizer runtimes (see the configure step below).
  clang-14 libclang-rt-14-dev
  juce-modules-source
  libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev duktape-dev
  xvfb xauth
  # A small window manager with click-to-focus: the window tests that type into the plug-in as
  # on a Linux desktop run it on their X server.
  openbox
)

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
install_missing_packages "${packages[@]}"

jobs="${QUILLMARCH_BUILD_JOBS:-$(nproc)}"
# The same number of jobs for what the configure builds itself (JUCE 8.0.12, when it is chosen).
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
# The compiler cache's settings, which let a clone in another folder take its objects from the
# cache an earlier clone filled, come with the build (cmake/CompilerCache.cmake).
echo "==> Configuring $build_dir"
# clang 14 compiles the framework and our sources in about half the time GCC 12 takes, with the
# same sanitizers; a -DCMAKE_CXX_COMPILER=... among the arguments chooses another compiler.
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "$@"
echo "==> Building with $jobs jobs"
targets=()
for target in ${QUILLMARCH_BUILD_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$build_dir" --parallel "$jobs" "${targets[@]}"
