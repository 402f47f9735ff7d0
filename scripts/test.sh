#!/bin/sh
# Installs what the build needs, builds everything and runs all tests.
#   scripts/test.sh            the normal build in build/
#   scripts/test.sh --sanitize the same under AddressSanitizer and UBSan in build-asan/
set -eu
cd "$(dirname "$0")/.."

"$(pwd)/scripts/install-deps.sh"

BUILD_DIR=build
EXTRA=""
if [ "${1:-}" = "--sanitize" ]; then
  BUILD_DIR=build-asan
  EXTRA="-DQV_SANITIZE=ON"
fi

JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $EXTRA
cmake --build "$BUILD_DIR" -j "$JOBS"
# Leak detection stays on: a leak fails the run like any other fault.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure --timeout 300
