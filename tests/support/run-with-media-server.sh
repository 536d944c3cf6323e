#!/usr/bin/env bash
# Runs a program beside a media server of its own, on free loopback ports, in a folder deleted
# afterwards:
#
#     tests/support/run-with-media-server.sh PROGRAM [ARGUMENTS...]
#
# The program finds the server through its environment:
#   ZELVO_MEDIA_SERVER        the devices' WebSocket address (ws://127.0.0.1:PORT)
#   ZELVO_MEDIA_SECRET_FILE   the server's access file (0600), what the relay takes with
#                             --media-secret-file: its admin address and secrets
# Fails, without running the program, when the server cannot be started.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
if ! command -v janus >/dev/null 2>&1; then
  echo "run-with-media-server: janus is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

here=$(cd "$(dirname "$0")" && pwd)
media_server="$here/../../scripts/media-server.sh"
# shellcheck source=named-servers.sh
. "$here/named-servers.sh"

# Whether something already accepts connections on a loopback port.
port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Below the kernel's range for outgoing connections (32768 and up here): a port there may be held by
# a connection closed a moment ago, which a listening server cannot bind, and a busy test run
# closes thousands of them.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    if ! port_taken "$port"; then
      echo "$port"
      return
    fi
  done
}

# The server cannot pick its ports itself: another run may take the ones picked here before the
# server binds them. Then the server stops (or never answers on both), and other ports are tried.
folder="$work/media"
started=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  ws_port=$(free_port)
  admin_port=$(free_port)
  [ "$ws_port" != "$admin_port" ] || continue
  rm -rf "$folder"
  "$media_server" run "$folder" "$ws_port" "$admin_port" </dev/null >"$work/media.log" 2>&1 &
  server=$!
  processes="$server $processes"
  # Waits on the server's own answer, for five seconds at most.
  for _ in $(seq 1 100); do
    if "$media_server" answers "$folder"; then
      started=yes
      break
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  [ -z "$started" ] || break
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
done
if [ -z "$started" ]; then
  echo "run-with-media-server: the media server did not start:" >&2
  cat "$work/media.log" >&2
  exit 1
fi

export ZELVO_MEDIA_SERVER="ws://127.0.0.1:$ws_port"
export ZELVO_MEDIA_SECRET_FILE="$folder/access"
# Not exec: the server is stopped and the folder removed once the program ends, whatever the
# server's own exit status (under -e, a failed wait in the clean-up would leave the folder behind).
set +e
"$@"
exit $?
