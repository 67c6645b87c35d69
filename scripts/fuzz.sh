#!/usr/bin/env bash
# Fuzzes one target for a number of seconds with libFuzzer (clang).
#   scripts/fuzz.sh <name> [seconds] [jobs]     e.g. scripts/fuzz.sh asn1 600 4
# New interesting inputs go to fuzz/work/<name>/; copy the useful ones into
# fuzz/corpus/<name>/ to have CI replay them.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?target name}
secs=${2:-60}
jobs=${3:-1}
bash scripts/setup.sh >/dev/null
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQX_FUZZ=ON -DQX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${name}_fuzz" -j "$(nproc)"
mkdir -p "fuzz/work/$name"
export LD_LIBRARY_PATH="$PWD/build-fuzz/toolkit${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
exec "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$secs" -jobs="$jobs" -workers="$jobs" \
  -print_final_stats=1 "fuzz/work/$name" "fuzz/corpus/$name"
