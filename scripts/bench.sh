#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints each of our operations beside
# OpenSSL's with the ratio of speeds (>1: ours is faster).
#   scripts/bench.sh [bench_name ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON -DQX_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" > build-bench/build.log 2>&1 || { tail -40 build-bench/build.log; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if [ $# -gt 0 ]; then names=("$@"); else
  names=(); for f in bench/bench_*.cpp; do b=$(basename "$f" .cpp); names+=("$b"); done
fi
for b in "${names[@]}"; do
  "build-bench/bench/$b" --benchmark_format=json --benchmark_out="$out/$b.json" \
    --benchmark_out_format=json --benchmark_min_time=0.2 >/dev/null
done
python3 scripts/bench_ratios.py "$out"/*.json
