#!/usr/bin/env bash
# Sets up, builds the program (release) and runs it with the arguments given.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/release" -j "$(nproc)" >/dev/null
exec "$ROOT/build/release/quillbeam_voduzi" "$@"
