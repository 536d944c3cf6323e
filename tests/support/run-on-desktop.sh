#!/usr/bin/env bash
# Runs a test program on a virtual X desktop of its own: one display as wide as two monitors side
# by side ("gauche" and "droite", 1280 × 900 each, as RandR names them to Qt) under a real window
# manager, so that focus, stacking, window moves and the screens a window lands on behave as on a
# user's desktop.
set -u
. "$(dirname "$0")/named-servers.sh"
start_display 2560x900x24
# Without a session manager and with no configuration of the user's: the same desktop everywhere.
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
processes="$! $processes"
# The window manager is there once it names itself on the root window; a window shown before that
# would be placed and focused by no one.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "the window manager did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
  sleep 0.05
done
# The monitors come once the window manager runs (its start gave the screen back its one monitor),
# and are set again until the server lists both. It lists its output only once asked for its
# resources.
tries=0
until [ "$(xrandr --listmonitors 2>/dev/null | grep -c -E 'gauche|droite')" = 2 ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "the display $DISPLAY keeps one monitor:" >&2
    xrandr --listmonitors >&2
    exit 1
  fi
  xrandr >/dev/null
  xrandr --setmonitor gauche 1280/339x900/238+0+0 screen >/dev/null
  xrandr --setmonitor droite 1280/339x900/238+1280+0 none >/dev/null
  sleep 0.05
done
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$@"
