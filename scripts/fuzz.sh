#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) and runs each for a while.
# Usage: scripts/fuzz.sh [--runs N] [--fork J] [seconds per target, default 60] [target...]
# With --runs each target runs for N inputs instead of a time. With --fork the inputs are shared
# among J worker processes; each worker then checks for leaks when it ends instead of after every
# input that left memory allocated (the framework's pools make that check run after most inputs
# of the state target, at a third of the speed).
# Targets: fuzz_state fuzz_saved_json fuzz_preset fuzz_definition fuzz_xml_round_trip (all when
# none is named).
# The build goes to build-fuzz/; each target's corpus to build-fuzz/corpus/<name>, seeded from
# states and presets the plug-in writes (quillmarch_fuzz_seeds) and fuzz/seeds; any crash,
# leak or undefined behaviour stops the run with the input written next to the corpus.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=""
workers=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="${2:?--runs needs a number of inputs}"; shift 2 ;;
    --fork) workers=(-fork="${2:?--fork needs a number of processes}" -detect_leaks=0); shift 2 ;;
    *) break ;;
  esac
done
# The time is optional: a first argument that is not a number is already a target's name.
seconds=60
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
targets=("$@")
for target in "${targets[@]}"; do
  case "$target" in
    fuzz_state | fuzz_saved_json | fuzz_preset | fuzz_definition | fuzz_xml_round_trip) ;;
    *) echo "Unknown fuzz target $target; the targets are fuzz_state, fuzz_saved_json, fuzz_preset, fuzz_definition and fuzz_xml_round_trip." >&2; exit 2 ;;
  esac
done
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(fuzz_state fuzz_saved_json fuzz_preset fuzz_definition fuzz_xml_round_trip)
fi
build_dir="$root/build-fuzz"

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
install_missing_packages clang-14 libclang-rt-14-dev

# The rest of the build's packages (JUCE, Duktape, ...) come from the usual set-up, which also
# configures this folder; nothing is built twice when it already is. Only the fuzz targets are
# built: the plug-in bundle is a shared library, which clang's sanitizers do not link.
QUILLMARCH_BUILD_JOBS="${QUILLMARCH_BUILD_JOBS:-4}" \
QUILLMARCH_BUILD_TARGETS="fuzz_state fuzz_saved_json fuzz_preset fuzz_definition fuzz_xml_round_trip quillmarch_fuzz_seeds" \
  "$root/scripts/setup.sh" "$build_dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARCH_FUZZ=ON \
  -DQUILLMARCH_BUILD_TESTS=OFF -DQUILLMARCH_BUILD_BENCHMARKS=OFF

corpus="$build_dir/corpus"
mkdir -p "$corpus"
seeds="$build_dir/seeds"
rm -rf "$seeds"
"$build_dir/fuzz/quillmarch_fuzz_seeds" "$seeds"
cp "$root/tools/demo-song.state" "$seeds/state/"
mkdir -p "$seeds/definition"
cp "$root"/fuzz/seeds/definition/* "$seeds/definition/"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  mkdir -p "$corpus/$name" "$seeds/$name" "$build_dir/crashes/$name" # the round trip has no seeds
  if [ -n "$runs" ]; then
    echo "==> $target for $runs inputs"
    limit=(-runs="$runs")
  else
    echo "==> $target for $seconds s"
    limit=(-max_total_time="$seconds")
  fi
  # Any single allocation above 64 MiB counts as a fault, as does a process above 4 GiB.
  (cd "$build_dir/crashes/$name" &&
    "$build_dir/fuzz/$target" "${limit[@]}" "${workers[@]}" -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=64 \
      -print_final_stats=1 "$corpus/$name" "$seeds/$name")
done
echo "==> No target found a fault"
