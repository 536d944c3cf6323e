#!/usr/bin/env bash
# Start-up of the application on a virtual display (Xvfb), for the default renderer (OpenGL, here
# Mesa's software GL driver) and Qt Quick's software renderer. The application starts on a profile
# of a configured account whose conversations and their last messages this device keeps (written
# by bench_seed_profile through the application's own stores, in a private keyring and home folder:
# tests/keyring/run-with-keyring.sh), one profile per count of conversations (50 and 500, or those
# ZELVO_STARTUP_CONVERSATIONS names). Each is started N times, in turns with a bare Qt Quick window
# of the same size started the same way (bench_bare_window), and the script prints the median time
# from exec to the workspace's first frame, which holds the sorted list, and the median idle memory
# (RSS and PSS) 10 s after the start of the first profile, beside the bare window's. Targets: the
# first count's first frame <= 1.5x the bare window's, each further count's <= 2x the first
# count's; idle RSS <= 60 MB over the bare window's; and whether a GL driver is mapped once idle
# (with the software renderer, none should be).
#   bench/startup.sh [runs (5)] [application (build/ZelvoChat/zelvochat)] [bare window (build/bench/bench_bare_window)] [seeder (build/bench/bench_seed_profile)]
# A run whose program exits, shows no frame within 10 s, or whose first frame lacks the list's
# rows, fails the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
app="$(realpath "${2:-build/ZelvoChat/zelvochat}")"
bare="$(realpath "${3:-build/bench/bench_bare_window}")"
seeder="$(realpath "${4:-build/bench/bench_seed_profile}")"
counts=(${ZELVO_STARTUP_CONVERSATIONS:-50 500})
idle_seconds=10

if [ -z "${ZELVO_STARTUP_DISPLAY:-}" ]; then
  for tool in xvfb-run Xvfb; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (package xvfb)" >&2; exit 1; }
  done
  [ -x "$app" ] || { echo "no application at $app: build it first (scripts/test.sh)" >&2; exit 1; }
  [ -x "$bare" ] || { echo "no bare window at $bare: build the target bench_bare_window" >&2; exit 1; }
  [ -x "$seeder" ] || { echo "no seeder at $seeder: build the target bench_seed_profile" >&2; exit 1; }
  exec tests/keyring/run-with-keyring.sh xvfb-run -a -s "-screen 0 1280x900x24" \
    env ZELVO_STARTUP_DISPLAY=1 bash "$0" "$runs" "$app" "$bare" "$seeder"
fi

export -n QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_QPA_PLATFORM=xcb
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
trap 'rm -rf "$runtime"' EXIT

for count in "${counts[@]}"; do
  QT_QPA_PLATFORM=offscreen "$seeder" "startup$count" "$count" >/dev/null || exit 1
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of `program` with its arguments: "milliseconds-to-first-frame rss-kB pss-kB
# gl-driver-mapped(0/1)", the memory read once it has run `idle_seconds` when `idle` is 1 (else
# "0 0 0"). `rows`: the rows the first frame's list must hold at least (0: none asked).
run_once() {
  local backend="$1" idle="$2" rows="$3" start frame line shown rss=0 pss=0 gl=0
  shift 3
  start=$(date +%s%N)
  coproc APP { exec env ZELVO_REPORT_FIRST_FRAME=1 ${backend:+QT_QUICK_BACKEND=$backend} "$@" 2>&1; }
  local pid=$APP_PID output
  exec {output}<&"${APP[0]}"
  frame=""
  while IFS= read -r -t 10 line <&"$output"; do
    case "$line" in
      "zelvochat: first frame"*)
        frame=$(date +%s%N)
        shown=$(sed -n 's/^zelvochat: first frame, \([0-9]*\) rows in the list$/\1/p' <<<"$line")
        break
        ;;
    esac
  done
  if [ -z "$frame" ]; then
    kill "$pid" 2>/dev/null || true
    echo "no first frame within 10 s (${backend:-default renderer}: $*)" >&2
    return 1
  fi
  if [ "$rows" -gt 0 ] && [ "${shown:-0}" -lt "$rows" ]; then
    kill "$pid" 2>/dev/null || true
    echo "the first frame showed ${shown:-no} rows, not the list of $rows (${backend:-default renderer}: $*)" >&2
    return 1
  fi
  # The rest of its output goes nowhere, so that it never blocks on a full pipe.
  cat <&"$output" >/dev/null &
  local drain=$!
  if [ "$idle" = 1 ]; then
    sleep "$(awk -v s="$start" -v n="$(date +%s%N)" -v i="$idle_seconds" 'BEGIN { d = i - (n - s) / 1e9; print (d > 0 ? d : 0) }')"
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program exited before it was idle (${backend:-default renderer}: $*)" >&2
      return 1
    fi
    rss=$(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")
    pss=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")
    # Mesa's drivers (the DRI driver or the gallium library) or the GL dispatch library mapped.
    gl=$(grep -qE '(_dri\.so|libgallium|libGLX_mesa|libEGL_mesa)' "/proc/$pid/maps" && echo 1 || echo 0)
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  wait "$drain" 2>/dev/null || true
  echo "$(( (frame - start) / 1000000 )) $rss $pss $gl"
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }

for backend in "" software; do
  name="${backend:-default}"
  declare -A frames=()
  rss=() pss=() bare_frames=() bare_rss=() gl=0
  for _ in $(seq 1 "$runs"); do
    result=$(run_once "$backend" 1 0 "$bare") || exit 1
    read -r f r p g <<<"$result"
    bare_frames+=("$f") bare_rss+=("$r")
    for count in "${counts[@]}"; do
      # The memory and the GL driver are read on the first count's profile.
      idle=$([ "$count" = "${counts[0]}" ] && echo 1 || echo 0)
      result=$(run_once "$backend" "$idle" "$count" "$app" --profile "startup$count") || exit 1
      read -r f r p g <<<"$result"
      frames[$count]="${frames[$count]:-} $f"
      if [ "$idle" = 1 ]; then
        rss+=("$r") pss+=("$p")
        gl=$(( gl | g ))
      fi
    done
  done
  bare_frame=$(median "${bare_frames[@]}")
  line="$(printf '%-8s renderer: bare window %s ms (runs: %s)' "$name" "$bare_frame" "${bare_frames[*]}")"
  first_frame=""
  for count in "${counts[@]}"; do
    read -r -a taken <<<"${frames[$count]}"
    frame=$(median "${taken[@]}")
    if [ -z "$first_frame" ]; then
      first_frame=$frame
      r=$(ratio "$frame" "$bare_frame")
      line="$line; list of $count: $frame ms, ${r}x the bare window (<= 1.5x: $(verdict "$r" 1.5); runs: ${taken[*]})"
    else
      r=$(ratio "$frame" "$first_frame")
      line="$line; list of $count: $frame ms, ${r}x the list of ${counts[0]} (<= 2x: $(verdict "$r" 2); runs: ${taken[*]})"
    fi
  done
  rss_mb=$(mb "$(median "${rss[@]}")")
  bare_mb=$(mb "$(median "${bare_rss[@]}")")
  over=$(awk -v a="$rss_mb" -v b="$bare_mb" 'BEGIN { printf "%.1f", a - b }')
  line="$line; idle RSS $rss_mb MB beside $bare_mb MB (+$over MB, <= 60 MB: $(verdict "$over" 60)), PSS $(mb "$(median "${pss[@]}")") MB"
  line="$line; GL driver mapped: $([ "$gl" = 1 ] && echo yes || echo no)"
  echo "$line"
  unset frames
done
