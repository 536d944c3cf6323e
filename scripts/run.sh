#!/usr/bin/env bash
# Installs what is missing, builds the relay and the application, starts the local relay when the
# application has no other one, and starts the application in the desktop session it is run from.
#
#   scripts/run.sh                  the application, with the local relay on 127.0.0.1:8765
#   scripts/run.sh --profile NAME   a second instance under its own profile, on the same relay
#   scripts/run.sh --radio-demo     with a generated live stream on 127.0.0.1:8790 for the radio card
#
# ZELVOCHAT_RELAY=ADDRESS names another relay: then no local relay is started.
#
# Beside the local relay runs the media server of the calls, on 127.0.0.1 only (its WebSocket API
# on port 8188, its admin API on 7088), configured once under the user's data folder; the relay
# hands each call's participants the access to a room of their own there.
set -euo pipefail
cd "$(dirname "$0")/.."

radio_demo=false
app_arguments=()
for argument in "$@"; do
  if [ "$argument" = "--radio-demo" ]; then radio_demo=true; else app_arguments+=("$argument"); fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh needs a desktop session: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set." >&2
  exit 1
fi

bash scripts/install-deps.sh
# Configured once: from then on the build tool itself re-runs CMake when a CMakeLists.txt changes
# or a source file comes or goes, and rebuilds only what changed.
bash scripts/configure.sh --if-needed build
cmake --build build -j "$(nproc)" --target zelvochat parlume-relay

relay_host=127.0.0.1
relay_port=8765
local_relay="http://$relay_host:$relay_port"

# Whether something accepts connections on the local relay's address.
relay_answers() {
  (exec 3<>"/dev/tcp/$relay_host/$relay_port") 2>/dev/null
}

media_port=8188
media_admin_port=7088
media_data="${XDG_DATA_HOME:-$HOME/.local/share}/zelvochat/media-server"

if [ -z "${ZELVOCHAT_RELAY:-}" ] || [ "${ZELVOCHAT_RELAY%/}" = "$local_relay" ]; then
  # The media server outlives this run as the relay does; one that answers is left as it is.
  media_arguments=()
  if bash scripts/media-server.sh answers "$media_data" ||
    bash scripts/media-server.sh start "$media_data" "$media_port" "$media_admin_port" >/dev/null; then
    media_arguments=(--media-server "ws://127.0.0.1:$media_port" --media-secret-file "$media_data/access")
  else
    echo "The media server did not start (see $media_data/media-server.log): calls will have no sound or picture." >&2
  fi
  if ! relay_answers; then
    # The relay outlives this run: a second instance, or the next run, finds it answering. Its
    # state and its log live in the user's data folder.
    # Both hold what the devices keep there: the folder and the log are the user's alone, and the
    # relay creates its database the same way.
    relay_data="${XDG_DATA_HOME:-$HOME/.local/share}/zelvochat/relay"
    mkdir -p "$relay_data"
    chmod 700 "$relay_data"
    (umask 077 && touch "$relay_data/relay.log")
    chmod 600 "$relay_data/relay.log"
    setsid ./build/relay/parlume-relay --listen "$relay_host:$relay_port" --state "$relay_data/state.db" \
      "${media_arguments[@]}" </dev/null >>"$relay_data/relay.log" 2>&1 &
    relay_pid=$!
    for _ in $(seq 1 100); do
      relay_answers && break
      if ! kill -0 "$relay_pid" 2>/dev/null; then
        echo "The relay did not start; see $relay_data/relay.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    if ! relay_answers; then
      echo "The relay does not answer on $local_relay; see $relay_data/relay.log" >&2
      exit 1
    fi
    echo "Relay started on $local_relay (process $relay_pid; state in $relay_data)." >&2
  fi
  export ZELVOCHAT_RELAY="$local_relay"
fi

if $radio_demo; then
  # The stream ends with this script's process group, as the relay does not.
  python3 scripts/radio-demo.py 8790 &
  app_arguments+=(--radio-stream "http://127.0.0.1:8790/direct.wav")
fi

exec ./build/ZelvoChat/zelvochat "${app_arguments[@]}"
