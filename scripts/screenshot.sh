#!/usr/bin/env bash
# A screenshot of the window with a saved article in the device preview, made by the window's
# own test driver (QB_UI_TEST): the release program runs under Xvfb inside a network namespace
# with loopback alone, so nothing the page names on other hosts is fetched, over a fresh data
# folder. It opens the page in the source column's "file" mode, switches the preview to the
# device frame once the article is there, waits for the notices to go, and writes the shot.
#
#   scripts/screenshot.sh [--program PATH] [--page FILE] [--screen WxH] [--scale PERCENT] [--out PNG]
#                         [--texts JSON]
#
# Defaults: build/release/quillbeam_voduzi (./scripts/run.sh builds it; this script builds
# nothing), a saved page of tests/fixtures/named-pages, a 1920x1080 screen, the interface at
# 100 %, and docs/screenshot.png. A smaller screen shows the window as it opens on a laptop
# (shrunk to fit); --scale sets the interface scale of the settings' appearance section.
# --texts also keeps what the window reports it drew in the shot's frame: each text with its
# window, its place, its room and the part of the screen where it showed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

program="$ROOT/build/release/quillbeam_voduzi"
page="$ROOT/tests/fixtures/named-pages/www.theatlantic.com.html"
screen="1920x1080"
scale=100
out="$ROOT/docs/screenshot.png"
texts_out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --page) page="$2"; shift 2 ;;
    --screen) screen="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --texts) texts_out="$2"; shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "Unknown option: $1 (see --help)" >&2; exit 1 ;;
  esac
done

fail() { echo "Error: $*" >&2; exit 1; }
[ -x "$program" ] || fail "no program at $program (build it with ./scripts/run.sh --help)"
[ -f "$page" ] || fail "no page at $page"
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || fail "--screen takes WIDTHxHEIGHT, not $screen"
[[ "$scale" =~ ^[0-9]+$ ]] || fail "--scale takes a percentage, not $scale"
for tool in Xvfb python3 unshare; do command -v "$tool" >/dev/null || fail "$tool is missing (./scripts/setup.sh installs it)"; done

# Everything below runs in a network namespace of its own (a user namespace too when not root).
if [ "${QB_SCREENSHOT_INSIDE:-}" != 1 ]; then
  mkdir -p "$(dirname "$out")"
  args=(--program "$(realpath "$program")" --page "$(realpath "$page")" --screen "$screen" --scale "$scale"
        --out "$(realpath "$out")")
  if [ -n "$texts_out" ]; then
    mkdir -p "$(dirname "$texts_out")"
    args+=(--texts "$(realpath "$texts_out")")
  fi
  if [ "$(id -u)" -eq 0 ]; then
    exec env QB_SCREENSHOT_INSIDE=1 unshare -n "$0" "${args[@]}"
  fi
  exec env QB_SCREENSHOT_INSIDE=1 unshare -r -n "$0" "${args[@]}"
fi

work=$(mktemp -d /tmp/quillbeam-screenshot.XXXXXX)
xvfb=""
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb on a display number of its own, away from the low ones: servers in other network
# namespaces cannot see each other's sockets, only the files in /tmp/.X11-unix. It writes the
# number into the pipe once it accepts connections, and closes it when it cannot start.
display=""
for attempt in $(seq 20); do
  number=$((100 + (RANDOM * 32768 + RANDOM + attempt * 104729) % 30000))
  [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
  rm -f "$work/ready"
  mkfifo "$work/ready"
  Xvfb ":$number" -displayfd 3 -screen 0 "${screen}x24" -dpi 96 -nolisten tcp -noreset 3>"$work/ready" \
    >"$work/xvfb.txt" 2>&1 &
  xvfb=$!
  if read -r -t 20 started <"$work/ready" && [ -n "$started" ]; then
    display=":$started"
    break
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"

# Loopback up, so that the helper server runs as it does by default (in this namespace alone).
ip link set lo up 2>/dev/null || true
mkdir -p "$work/data"
python3 -c 'import json, sys; print(json.dumps({"font_scale": int(sys.argv[1]) / 100}))' "$scale" \
  >"$work/data/ui_prefs.json"
# The page under its own name, in a folder that reads well in the source column's file box.
article="$work/$(basename "$page")"
cp "$page" "$article"

# The driver reads the script file, deletes it and replays it; a "shot" or "texts" line is
# written once all the script's input has been fed, so its file tells that the script is done.
replay() {  # script lines; the file that tells the end
  local script="$1" done="$2"
  printf '%s\n' "$script" >"$work/script.part"
  mv "$work/script.part" "$work/script.txt"
  for _ in $(seq 600); do
    [ -e "$done" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the window ended: $(cat "$work/output.txt")"
    sleep 0.05
  done
  fail "the window did not replay: $script"
}
texts() {  # script lines run first; prints the file of the texts the window drew after them
  local file
  file=$(mktemp -u "$work/texts-XXXXXX.json")
  replay "$1"$'\n'"texts $file" "$file"
  echo "$file"
}
# Asks python about a texts file: the expression sees `texts`, a list of
# {"window", "text", "rect", "room", "visible", "missing", "kind"}.
ask() { python3 - "$1" "$2" <<'EOF'
import json, sys
texts = json.load(open(sys.argv[1]))
def centre(window, label):
    for t in texts:
        if t["text"] == label and window in t["window"]:
            x = (max(t["rect"][0], t["visible"][0]) + min(t["rect"][2], t["visible"][2])) / 2
            return "%d %d" % (x, (t["rect"][1] + t["rect"][3]) / 2)
    return ""
def between(window, left, right):
    # A point halfway between the left edges of two labels, at the height of the second.
    a = [t for t in texts if t["text"] == left and window in t["window"]]
    b = [t for t in texts if t["text"] == right and window in t["window"]]
    if not a or not b:
        return ""
    return "%d %d" % ((a[0]["rect"][0] + b[0]["rect"][0]) / 2, (b[0]["rect"][1] + b[0]["rect"][3]) / 2)
def drawn_in(window):
    return [t for t in texts if window in t["window"]]
result = eval(sys.argv[2])
if result is False or result == "" or result is None:
    sys.exit(1)
if result is not True:
    print(result)
EOF
}
# Runs the script, then asks for texts until the expression holds for them (at most a minute);
# prints the last answer.
until_texts() {  # script; expression
  local script="$1" file answer
  for _ in $(seq 300); do
    file=$(texts "$script")
    script=""
    if answer=$(ask "$file" "$2"); then
      echo "$answer"
      return 0
    fi
    sleep 0.2
  done
  fail "the window never showed: $2"
}
# The script line that clicks the label in a window whose name holds the given part, once two
# frames in a row draw it in the same place.
click_on() {  # window part; label; script to run first
  local last="" place file
  local script="${3:-}"
  for _ in $(seq 300); do
    file=$(texts "$script")
    script=""
    place=$(ask "$file" "centre('$1', '$2')" || true)
    if [ -n "$place" ] && [ "$place" = "$last" ]; then
      echo "click $place"
      return 0
    fi
    last="$place"
  done
  fail "the window never drew \"$2\" in $1"
}

# The first script is in place before the program starts: its first frame replays it.
printf 'texts %s\n' "$work/first.json" >"$work/script.txt"
(cd "$work" && exec env DISPLAY="$display" QB_DATA_DIR="$work/data" QB_UI_TEST="$work/script.txt" \
  "$program" >"$work/output.txt" 2>&1) &
pid=$!
for _ in $(seq 600); do
  [ -e "$work/first.json" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the window ended: $(cat "$work/output.txt")"
  sleep 0.05
done
[ -e "$work/first.json" ] || fail "the window showed no frame"

away="move 1 1"
# The source column's file mode; its box lies left of "browse...".
file_mode=$(click_on "##src" "[file]" "$away")
click_on "##src" "browse..." "$file_mode"$'\n'"$away" >/dev/null
box="click $(ask "$(texts "")" "between('##src', '[url]', 'browse...')")"
load=$(click_on "##src" "load" "$away")
replay "$box"$'\n'"key ctrl+a"$'\n'"type $article"$'\n'"$load"$'\n'"$away"$'\n'"texts $work/loading.json" \
  "$work/loading.json"
# The article is there once the details column shows its title box.
until_texts "" "centre('##right', 'title')" >/dev/null
replay "action toggle_device_preview"$'\n'"texts $work/device.json" "$work/device.json"
# The device frame draws the article's lines, and no notice lies over it (the pointer is away:
# a notice under it stays).
until_texts "$away" "len([t for t in drawn_in('##device') if t['kind'] == 'drawn']) > 3 and not drawn_in('##toast')" \
  >/dev/null
replay "texts $work/window.json"$'\n'"shot window.png" "$work/window.png"
cp "$work/window.png" "$out"
echo "Wrote $out"
if [ -n "$texts_out" ]; then
  cp "$work/window.json" "$texts_out"
  echo "Wrote $texts_out"
fi
