#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs all tests.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

SAN=OFF
BUILD=build
for a in "$@"; do
  case "$a" in
    --sanitize) SAN=ON; BUILD=build-asan ;;
    *) echo "unknown option $a" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
# Paths below the checkout are hashed relative to it, and the compiler's
# working directory is left out of the hash (it only names the folder in the
# debug information), so a second clone (CI's) reuses what ccache compiled
# for the first.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja -DQX_SANITIZE=$SAN -DQX_TESTS=ON
cmake --build "$BUILD" -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 600
