#!/usr/bin/env bash
# Start-up of the application on a virtual display (Xvfb), for the default renderer (OpenGL, here
# Mesa's software GL driver) and Qt Quick's software renderer: starts it N times each and prints
# the median time from exec to the workspace's first frame, and the median idle memory (RSS and
# PSS) 10 s after the start, each beside a bare Qt Quick window of the same size started the same
# way in the same run (bench_bare_window), the runs of the two taken in turns. Targets: first frame
# <= 1.5x the bare window's; idle RSS <= 60 MB over the bare window's; and whether a GL driver is
# mapped once idle (with the software renderer, none should be).
#   bench/startup.sh [runs (5)] [application (build/ZelvoChat/zelvochat)] [bare window (build/bench/bench_bare_window)]
# A run whose program exits, or shows no frame within 10 s, fails the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
app="$(realpath "${2:-build/ZelvoChat/zelvochat}")"
bare="$(realpath "${3:-build/bench/bench_bare_window}")"
idle_seconds=10

if [ -z "${ZELVO_STARTUP_DISPLAY:-}" ]; then
  for tool in xvfb-run Xvfb; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (package xvfb)" >&2; exit 1; }
  done
  [ -x "$app" ] || { echo "no application at $app: build it first (scripts/test.sh)" >&2; exit 1; }
  [ -x "$bare" ] || { echo "no bare window at $bare: build the target bench_bare_window" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x900x24" env ZELVO_STARTUP_DISPLAY=1 bash "$0" "$runs" "$app" "$bare"
fi

export -n QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_QPA_PLATFORM=xcb
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
trap 'rm -rf "$runtime"' EXIT

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of `program`: "milliseconds-to-first-frame rss-kB pss-kB gl-driver-mapped(0/1)".
run_once() {
  local backend="$1" program="$2" start frame line rss pss gl
  start=$(date +%s%N)
  coproc APP { exec env ZELVO_REPORT_FIRST_FRAME=1 ${backend:+QT_QUICK_BACKEND=$backend} "$program" 2>&1; }
  local pid=$APP_PID output
  exec {output}<&"${APP[0]}"
  frame=""
  while IFS= read -r -t 10 line <&"$output"; do
    if [ "$line" = "zelvochat: first frame" ]; then
      frame=$(date +%s%N)
      break
    fi
  done
  if [ -z "$frame" ]; then
    kill "$pid" 2>/dev/null || true
    echo "no first frame within 10 s (${backend:-default renderer})" >&2
    return 1
  fi
  # The rest of its output goes nowhere, so that it never blocks on a full pipe.
  cat <&"$output" >/dev/null &
  local drain=$!
  sleep "$(awk -v s="$start" -v n="$(date +%s%N)" -v i="$idle_seconds" 'BEGIN { d = i - (n - s) / 1e9; print (d > 0 ? d : 0) }')"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the application exited before it was idle (${backend:-default renderer})" >&2
    return 1
  fi
  rss=$(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")
  pss=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")
  # Mesa's drivers (the DRI driver or the gallium library) or the GL dispatch library mapped.
  gl=$(grep -qE '(_dri\.so|libgallium|libGLX_mesa|libEGL_mesa)' "/proc/$pid/maps" && echo 1 || echo 0)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  wait "$drain" 2>/dev/null || true
  echo "$(( (frame - start) / 1000000 )) $rss $pss $gl"
}

for backend in "" software; do
  name="${backend:-default}"
  frames=() rss=() pss=() bare_frames=() bare_rss=() gl=0
  for _ in $(seq 1 "$runs"); do
    result=$(run_once "$backend" "$app") || exit 1
    read -r f r p g <<<"$result"
    frames+=("$f") rss+=("$r") pss+=("$p")
    gl=$(( gl | g ))
    result=$(run_once "$backend" "$bare") || exit 1
    read -r f r p g <<<"$result"
    bare_frames+=("$f") bare_rss+=("$r")
  done
  frame=$(median "${frames[@]}")
  bare_frame=$(median "${bare_frames[@]}")
  rss_mb=$(awk -v k="$(median "${rss[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')
  pss_mb=$(awk -v k="$(median "${pss[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')
  bare_mb=$(awk -v k="$(median "${bare_rss[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')
  ratio=$(awk -v a="$frame" -v b="$bare_frame" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  over=$(awk -v a="$rss_mb" -v b="$bare_mb" 'BEGIN { printf "%.1f", a - b }')
  verdict="first frame <= 1.5x bare: $(awk -v r="$ratio" 'BEGIN { print (r <= 1.5 ? "met" : "MISSED") }')"
  verdict="$verdict; idle RSS <= 60 MB over bare: $(awk -v o="$over" 'BEGIN { print (o <= 60 ? "met" : "MISSED") }')"
  printf '%-8s renderer: first frame %s ms beside the bare window %s ms (%sx; runs: %s / %s), idle RSS %s MB beside %s MB (+%s MB), PSS %s MB, GL driver mapped: %s (%s)\n' \
    "$name" "$frame" "$bare_frame" "$ratio" "${frames[*]}" "${bare_frames[*]}" "$rss_mb" "$bare_mb" "$over" "$pss_mb" \
    "$([ "$gl" = 1 ] && echo yes || echo no)" "$verdict"
done
