# Sourced by the test scripts that start their own servers (an X display, a session bus): a
# working folder removed at exit, with every server started here stopped first.

work=$(mktemp -d)
processes=
cleanup() {
  for process in $processes; do
    kill "$process" 2>/dev/null || true
    # A server that has not stopped on its signal within three seconds (the media server, now and
    # then, with sessions still open) is killed: the test's run waits for this script.
    for _ in $(seq 1 60); do
      kill -0 "$process" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$process" 2>/dev/null || true
    wait "$process" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server in the background that names where it listens on descriptor 3 once it takes
# connections, and sets `named` to that name; ends the test when it names nothing.
start_named() {
  local what=$1
  shift
  mkfifo "$work/$what"
  "$@" 3>"$work/$what" 2>"$work/$what.log" &
  processes="$! $processes"
  read -r named <"$work/$what"
  if [ -z "${named:-}" ]; then
    echo "the $what did not start:" >&2
    cat "$work/$what.log" >&2
    exit 1
  fi
}

# The X server picks a free display itself and names it once it takes connections: a display number
# chosen beforehand (as xvfb-run -a does, from the lock files) races every other test run on the
# machine for it. Sets DISPLAY. The screen's size and depth may be given (1280x900x24 unless).
start_display() {
  # Without -noreset the server starts over each time its last client leaves (the check below is
  # one), and a client that connects meanwhile is refused: the window manager, now and then.
  start_named display Xvfb -displayfd 3 -screen 0 "${1:-1280x900x24}" -nolisten tcp -noreset
  export DISPLAY=":$named"
  # The display is named once the server listens; a client is let in only once the server answers
  # one (an application that cannot reach it aborts at once). Its log says why when it never does.
  local tries=0
  until xwininfo -root >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "the display $DISPLAY does not answer:" >&2
      cat "$work/display.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}
