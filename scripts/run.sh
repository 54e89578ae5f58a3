#!/usr/bin/env bash
# Sets up, builds the program (release) and runs it with the arguments given.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
# Quiet while the build works; its whole output when it fails.
mkdir -p "$ROOT/build"
LOG="$ROOT/build/release-build.log"
if ! { cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF &&
       cmake --build "$ROOT/build/release" -j "${QB_JOBS:-$(nproc)}"; } >"$LOG" 2>&1; then
  cat "$LOG" >&2
  echo "The build failed (log: $LOG)." >&2
  exit 1
fi
exec "$ROOT/build/release/quillbeam_voduzi" "$@"
