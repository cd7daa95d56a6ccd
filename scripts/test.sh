#!/usr/bin/env bash
# Set-up, build and run every test. The threaded tests run first in a ThreadSanitizer build;
# the full suite runs last, so the output ends with CTest's summary of every test.
# Exits non-zero on any failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/setup.sh" "$root/build-tsan" -DQUILLMARCH_SANITIZER=thread -DQUILLMARCH_BUILD_BENCHMARKS=OFF
echo "==> Running the threaded tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xvfb-run -a ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" --timeout 900 \
  -R 'Threads' --no-tests=error

"$root/scripts/setup.sh" "$root/build"
echo "==> Running every test"
xvfb-run -a ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600
