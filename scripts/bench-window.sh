#!/usr/bin/env bash
# The window's costs, printed (not a test): time from start to the first frame, CPU use of an
# idle window over 10 s (from /proc; it should stay under 1% of one core), frames per second
# while idle and while scripted input arrives, and the time from quit to the process's exit.
# The release program runs under Xvfb, inside a network namespace with only loopback when
# run as root.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/build"
LOG="$ROOT/build/release-build.log"
if ! { cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF &&
       cmake --build "$ROOT/build/release" -j "${QB_JOBS:-$(nproc)}" --target quillbeam_voduzi &&
       cc -O2 -shared -fPIC "$ROOT/bench/frame_counter.c" -o "$ROOT/build/release/libframecount.so" -ldl; } >"$LOG" 2>&1; then
  cat "$LOG" >&2
  echo "The build failed (log: $LOG)." >&2
  exit 1
fi

bench() {
  set -euo pipefail
  work=$(mktemp -d)
  xvfb=""
  pid=""
  cleanup() {
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$work/display")"
  mkdir -p "$work/data"
  echo '{"helperServerEnabled": false}' >"$work/data/settings.json"
  export QB_DATA_DIR="$work/data" QB_UI_TEST="$work/script.txt" QB_FRAME_COUNT_FILE="$work/frames"

  ms() { echo $(( $(date +%s%N) / 1000000 )); }
  wait_file() { for _ in $(seq 1000); do [ -e "$1" ] && return 0; sleep 0.005; done; return 1; }
  built() { awk '{ print $1 }' "$work/frames" 2>/dev/null || echo 0; }
  shown() { awk '{ print $2 }' "$work/frames" 2>/dev/null || echo 0; }
  rate() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%.1f", n / (ms / 1000) }'; }
  cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

  echo "shot $work/first.png" >"$work/script.txt"
  local start; start=$(ms)
  LD_PRELOAD="$ROOT/build/release/libframecount.so" "$ROOT/build/release/quillbeam_voduzi" >"$work/out.txt" 2>&1 &
  pid=$!
  wait_file "$work/first.png"
  printf '%-44s %8d ms\n' "start to first frame" $(( $(ms) - start ))

  sleep 2
  local hz; hz=$(getconf CLK_TCK)
  local t0 b0 s0 c0; t0=$(ms); b0=$(built); s0=$(shown); c0=$(cpu_ticks "$pid")
  sleep 10
  local t1 b1 s1 c1; t1=$(ms); b1=$(built); s1=$(shown); c1=$(cpu_ticks "$pid")
  awk -v c=$((c1 - c0)) -v hz="$hz" -v ms=$((t1 - t0)) \
    'BEGIN { printf "%-44s %8.2f %% (limit 1 %%)\n", "idle CPU over 10 s, of one core", 100 * c / hz / (ms / 1000) }'
  printf '%-44s %8s built, %s shown\n' "frames per second, idle" "$(rate $((b1 - b0)) $((t1 - t0)))" \
    "$(rate $((s1 - s0)) $((t1 - t0)))"

  # Scripted input: the source column's splitter dragged to and fro, 260 events, one a frame.
  local script=""
  for i in $(seq 10); do script+="drag 391 400 700"$'\n'"drag 700 400 391"$'\n'; done
  printf '%s\nshot %s\n' "$script" "$work/moved.png" >"$work/script.part"
  b0=$(built); s0=$(shown); t0=$(ms)
  mv "$work/script.part" "$work/script.txt"
  wait_file "$work/moved.png"
  b1=$(built); s1=$(shown); t1=$(ms)
  printf '%-44s %8s built, %s shown\n' "frames per second, scripted input" "$(rate $((b1 - b0)) $((t1 - t0)))" \
    "$(rate $((s1 - s0)) $((t1 - t0)))"

  echo "action quit" >"$work/script.part"
  t0=$(ms)
  mv "$work/script.part" "$work/script.txt"
  local code=0
  wait "$pid" || code=$?
  pid=""
  printf '%-44s %8d ms (exit code %d)\n' "quit to process exit" $(( $(ms) - t0 )) "$code"
}

if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  export -f bench
  export ROOT
  unshare -n bash -c 'ip link set lo up && bench'
else
  echo "WARNING: not root; the window runs on the plain network." >&2
  bench
fi
