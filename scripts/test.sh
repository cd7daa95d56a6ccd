#!/usr/bin/env bash
# Set-up, build and run every test, in three builds (four with JUCE 8.0.12) that share one
# compiler cache:
#   1. Debug with AddressSanitizer and UndefinedBehaviorSanitizer, JUCE's assertions and leak
#      detector on (an assertion that fires fails its test), with line tables as its debug
#      information, and the check that each of our sources and headers compiles on its own
#      (cmake/EachAlone.cmake): every test;
#   2. ThreadSanitizer, building only the test executables, from the threaded tests' sources alone,
#      and what it runs: the threaded tests (CTest label "threads");
#   3. Release, building the plug-in, the host and the benchmarks, and the test executables from
#      the sources of the tests whose outcome the optimised build decides alone, and what it runs:
#      those tests (CTest label "optimised": the allocation and lock counters, the timing-bound
#      tests, the shipped bundle in the headless host);
#   4. when QUILLMARCH_JUCE8_ARCHIVE names JUCE's 8.0.12 release archive (juce-8.0.12.tar.gz):
#      Release against that framework (built and installed into the build tree from the archive,
#      see cmake/Framework.cmake), building the plug-in, the host, the tests and the benchmarks,
#      and what it runs: every test, among them the one that plays and restores states across
#      its bundle and the third build's (against Debian's 7.0.5). Without the archive the command
#      says at its start that this pass is skipped and why.
# The output ends with the last pass's CTest summary.
# tests/TestLabels.cmake runs the tests a suite at a time, one process for each, and gives them
# their labels (their folder, "threads", "timing", "optimised", "slow", "display", "scalar"); it
# runs the timing-bound tests alone, and the tests that use the display's shared state (label
# "display") each start an X server of their own and run in parallel. `ctest -L <label>` runs one
# area, and `ctest --print-labels` lists them. The scalar scanner pass ("scalar.*") runs in the
# first build.
# Prints the time of each phase as it ends, and exits non-zero on any failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
# One X server shared by the tests that need a display but not its shared state (the display tests
# bring their own); it must not reset when its last client leaves, or a test process connecting at
# that moment loses its connection.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")

# The time each phase took, printed as the command ends (whether it passes or fails).
phases=()
phase_name=""
phase_start=$SECONDS
phase() {
  if [ -n "$phase_name" ]; then
    phases+=("$(printf '%-40s %3d min %02d s' "$phase_name" $(((SECONDS - phase_start) / 60)) $(((SECONDS - phase_start) % 60)))")
  fi
  phase_name="$1"
  phase_start=$SECONDS
}
report_phases() {
  phase ""
  echo "==> Time of each phase"
  printf '    %s\n' "${phases[@]}"
  printf '    %-40s %3d min %02d s\n' "Whole command" $((SECONDS / 60)) $((SECONDS % 60))
}
trap report_phases EXIT

# The fourth pass's framework; said at the start when the pass is skipped, so that the output
# still ends with the last pass's summary.
juce8_archive="${QUILLMARCH_JUCE8_ARCHIVE:-}"
if [ -z "$juce8_archive" ]; then
  echo "==> The JUCE 8.0.12 pass is skipped: QUILLMARCH_JUCE8_ARCHIVE names no juce-8.0.12.tar.gz to build it from"
fi

phase "AddressSanitizer build"

"$root/scripts/setup.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUILLMARCH_SANITIZER=address \
  -DQUILLMARCH_BUILD_BENCHMARKS=OFF -DQUILLMARCH_DEBUG_INFO=-g1 -DQUILLMARCH_CHECK_EACH_ALONE=ON
phase "AddressSanitizer tests"
echo "==> Running every test in the Debug build with AddressSanitizer and UBSan"
ASAN_OPTIONS="abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "${xvfb[@]}" ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 900 \
  --no-tests=error

phase "ThreadSanitizer build"
QUILLMARCH_BUILD_TARGETS="quillmarch_tests quillmarch_engine_tests" \
  "$root/scripts/setup.sh" "$root/build-tsan" -DQUILLMARCH_SANITIZER=thread -DQUILLMARCH_BUILD_BENCHMARKS=OFF \
  -DQUILLMARCH_THREADED_TESTS_ONLY=ON
phase "ThreadSanitizer tests"
echo "==> Running the threaded tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "${xvfb[@]}" ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" --timeout 900 \
  -L '^threads$' --no-tests=error

phase "Release build"
"$root/scripts/setup.sh" "$root/build-release" -DQUILLMARCH_OPTIMISED_TESTS_ONLY=ON
phase "Release tests"
echo "==> Running the tests the optimised build decides"
"${xvfb[@]}" ctest --test-dir "$root/build-release" --output-on-failure --parallel "$jobs" --timeout 600 \
  -L '^optimised$' --no-tests=error

if [ -n "$juce8_archive" ]; then
  phase "JUCE 8.0.12 build"
  "$root/scripts/setup.sh" "$root/build-juce8" -DQUILLMARCH_JUCE8_ARCHIVE="$juce8_archive" \
    -DQUILLMARCH_OTHER_FRAMEWORK_BUNDLE="$root/build-release/Quillmarch_artefacts/Release/VST3/Quillmarch by Kestrova.vst3"
  phase "JUCE 8.0.12 tests"
  echo "==> Running every test in the Release build against JUCE 8.0.12"
  "${xvfb[@]}" ctest --test-dir "$root/build-juce8" --output-on-failure --parallel "$jobs" --timeout 600 \
    --no-tests=error
fi
