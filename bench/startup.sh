#!/usr/bin/env bash
# Start-up of the application on a virtual display (Xvfb), for the default renderer (OpenGL, here
# Mesa's software GL driver) and Qt Quick's software renderer: starts it N times each and prints
# the median time from exec to the workspace's first frame, and the median idle memory (RSS and
# PSS) 10 s after the start. Targets: first frame <= 400 ms; idle RSS <= 120 MB with OpenGL.
#   bench/startup.sh [runs (5)] [application (build/ZelvoChat/zelvochat)]
# A run whose application exits, or shows no frame within 10 s, fails the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
app="$(realpath "${2:-build/ZelvoChat/zelvochat}")"
idle_seconds=10

if [ -z "${ZELVO_STARTUP_DISPLAY:-}" ]; then
  for tool in xvfb-run Xvfb; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (package xvfb)" >&2; exit 1; }
  done
  [ -x "$app" ] || { echo "no application at $app: build it first (scripts/test.sh)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x900x24" env ZELVO_STARTUP_DISPLAY=1 bash "$0" "$runs" "$app"
fi

export -n QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_QPA_PLATFORM=xcb
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
trap 'rm -rf "$runtime"' EXIT

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: "milliseconds-to-first-frame rss-kB pss-kB".
run_once() {
  local backend="$1" start frame line rss pss
  start=$(date +%s%N)
  coproc APP { exec env ZELVO_REPORT_FIRST_FRAME=1 ${backend:+QT_QUICK_BACKEND=$backend} "$app" 2>&1; }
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
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  wait "$drain" 2>/dev/null || true
  echo "$(( (frame - start) / 1000000 )) $rss $pss"
}

for backend in "" software; do
  name="${backend:-default}"
  frames=() rss=() pss=()
  for _ in $(seq 1 "$runs"); do
    result=$(run_once "$backend") || exit 1
    read -r f r p <<<"$result"
    frames+=("$f") rss+=("$r") pss+=("$p")
  done
  frame=$(median "${frames[@]}")
  rss_mb=$(awk -v k="$(median "${rss[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')
  pss_mb=$(awk -v k="$(median "${pss[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')
  verdict="first frame target <= 400 ms: $([ "${frame%.*}" -le 400 ] && echo met || echo MISSED)"
  if [ -z "$backend" ]; then
    verdict="$verdict; idle RSS target <= 120 MB: $(awk -v m="$rss_mb" 'BEGIN { print (m <= 120 ? "met" : "MISSED") }')"
  fi
  printf '%-8s renderer: first frame %s ms (runs: %s), idle RSS %s MB, PSS %s MB (%s)\n' \
    "$name" "$frame" "${frames[*]}" "$rss_mb" "$pss_mb" "$verdict"
done
