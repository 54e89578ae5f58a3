#!/usr/bin/env bash
# Whole-process cost of the release program. First its start-up: the median processor time
# (user + system) of `--help` over RUNS runs, and its instruction count when valgrind is
# installed. Then converting a saved page file to EPUB without images: the program is run RUNS
# times per saved page (inside a network namespace with only loopback when run as root) and the
# median wall time and the largest peak memory are shown, and last the median page's time. The
# pages of 150 to 250 KB must stay under 50 ms and 30 MB; the exit code says whether they did.
#   ./scripts/bench-convert.sh            all saved pages
#   ./scripts/bench-convert.sh aclu msn   only these
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RUNS=${RUNS:-15}
LIMIT_MS=50
LIMIT_KB=$((30 * 1024))
PAGES="$ROOT/tests/fixtures/web-pages"
[ -d "$PAGES" ] || { echo "The saved web pages are missing: $PAGES" >&2; exit 1; }
"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/build"
LOG="$ROOT/build/release-build.log"
if ! { cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF &&
       cmake --build "$ROOT/build/release" -j "${QB_JOBS:-$(nproc)}" --target quillbeam_voduzi; } >"$LOG" 2>&1; then
  cat "$LOG" >&2
  echo "The build failed (log: $LOG)." >&2
  exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/data"
echo '{"build": {"includeImages": false}}' >"$WORK/data/settings.json"

measure() {  # page folder -> "median_ms max_kb"
  local source=$1 times=() kbs=()
  for _ in $(seq "$RUNS"); do
    local start end
    start=$(date +%s%N)
    QB_DATA_DIR="$WORK/data" /usr/bin/time -f '%M' -o "$WORK/time" \
      "$ROOT/build/release/quillbeam_voduzi" --convert "$source" --out "$WORK/out.epub" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    kbs+=("$(cat "$WORK/time")")
  done
  local median max
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  max=$(printf '%s\n' "${kbs[@]}" | sort -n | tail -1)
  echo "$median $max"
}

run() {
  local failed=0 names=("$@") all=()
  [ ${#names[@]} -gt 0 ] || names=($(cd "$PAGES" && ls -d */ | tr -d /))
  printf '%-28s %9s %9s %9s\n' page size ms peak_MB
  for name in "${names[@]}"; do
    local source="$PAGES/$name/source.html"
    [ -f "$source" ] || { echo "A saved page is missing: $source" >&2; return 1; }
    local size result ms kb
    size=$(stat -c %s "$source")
    result=$(measure "$source")
    ms=${result% *}
    kb=${result#* }
    local mark=""
    if [ "$size" -ge 150000 ] && [ "$size" -le 250000 ]; then
      mark=" (limit: ${LIMIT_MS} ms, 30 MB)"
      if [ "$ms" -ge "$LIMIT_MS" ] || [ "$kb" -ge "$LIMIT_KB" ]; then mark="$mark OVER"; failed=1; fi
    fi
    printf '%-28s %9s %9s %9.1f%s\n' "$name" "$size" "$ms" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$mark"
    all+=("$ms")
  done
  printf '%-28s %9s %9s\n' "median page" "" \
    "$(printf '%s\n' "${all[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
  return $failed
}

startup() {  # -> "median_cpu_ms"
  python3 - "$ROOT/build/release/quillbeam_voduzi" "$RUNS" <<'PY'
import os, statistics, sys
program, runs = sys.argv[1], int(sys.argv[2])
cpu = []
with open(os.devnull, "wb") as null:
    for _ in range(runs):
        pid = os.posix_spawn(program, [program, "--help"], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        _, _, usage = os.wait4(pid, 0)
        cpu.append((usage.ru_utime + usage.ru_stime) * 1000)
print(f"{statistics.median(cpu):.2f}")
PY
}

line="start-up (--help): $(startup) ms CPU (median of $RUNS runs)"
if command -v valgrind >/dev/null; then
  instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$ROOT/build/release/quillbeam_voduzi" --help 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
  line="$line, $instructions instructions"
fi
echo "$line"

if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  export -f run measure
  export ROOT RUNS LIMIT_MS LIMIT_KB PAGES WORK
  unshare -n bash -c 'ip link set lo up && run "$@"' _ "$@"
else
  echo "WARNING: not root; the program runs on the plain network (the saved pages are read from files)." >&2
  run "$@"
fi
