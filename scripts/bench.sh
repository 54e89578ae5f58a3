#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of the test run).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF -DQB_BENCH=ON >/dev/null
cmake --build build/bench -j "${QB_JOBS:-$(nproc)}"
for b in build/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  if [ "$(id -u)" -eq 0 ]; then unshare -n bash -c 'ip link set lo up && exec "$@"' _ "$b" "$@"; else "$b" "$@"; fi
done
