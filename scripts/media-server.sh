#!/usr/bin/env bash
# The media server beside the relay (Janus, Debian package "janus"): writes its configuration into a
# folder of its own and starts it there, listening on the loopback interface only.
#
#   scripts/media-server.sh configure FOLDER WS_PORT ADMIN_PORT   writes the configuration
#   scripts/media-server.sh run FOLDER WS_PORT ADMIN_PORT         writes it, then runs the server in
#                                                                 the foreground (for a supervisor)
#   scripts/media-server.sh start FOLDER WS_PORT ADMIN_PORT       writes it, starts the server in the
#                                                                 background and returns once it answers
#   scripts/media-server.sh answers FOLDER                        whether the server of FOLDER answers
#
# The devices reach the server on ws://127.0.0.1:WS_PORT (the WebSocket API, nothing else); the relay
# drives it through the admin API on http://127.0.0.1:ADMIN_PORT/admin. FOLDER (0700) holds:
#   access      (0600) what the relay needs, one "name=value" a line: ws_url, admin_url,
#               token_secret (signs the devices' tokens), admin_secret (the admin API's),
#               room_key (the only key that creates rooms); the secrets are generated on the first
#               run and kept from then on
#   conf/       (0600 files) the server's configuration, rewritten from "access" on every run
#   modules/    links to the only plugin and transports loaded (a fast start, nothing else exposed)
#   media-server.log, media-server.pid (start only)
set -euo pipefail

usage() {
  sed -n '5,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 2 ] || usage
command=$1
folder=$2
shift 2

janus_modules=/usr/lib/x86_64-linux-gnu/janus
if [ -n "${ZELVO_JANUS_MODULES:-}" ]; then janus_modules=$ZELVO_JANUS_MODULES; fi

# A value of the access file.
access_value() {
  sed -n "s/^$1=//p" "$folder/access" | head -n 1
}

valid_port() {
  case $1 in
    '' | *[!0-9]*) return 1 ;;
  esac
  [ "$1" -ge 1 ] && [ "$1" -le 65535 ]
}

new_secret() {
  openssl rand -hex 32
}

configure() {
  local ws_port=$1 admin_port=$2
  if ! valid_port "$ws_port" || ! valid_port "$admin_port" || [ "$ws_port" = "$admin_port" ]; then
    echo "media-server: two different ports in 1..65535 are needed (given: '$ws_port', '$admin_port')" >&2
    exit 2
  fi
  if ! command -v janus >/dev/null 2>&1; then
    echo "media-server: janus is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  umask 077
  mkdir -p "$folder"
  chmod 700 "$folder"

  local token_secret="" admin_secret="" room_key=""
  if [ -f "$folder/access" ]; then
    token_secret=$(access_value token_secret)
    admin_secret=$(access_value admin_secret)
    room_key=$(access_value room_key)
  fi
  [ -n "$token_secret" ] || token_secret=$(new_secret)
  [ -n "$admin_secret" ] || admin_secret=$(new_secret)
  [ -n "$room_key" ] || room_key=$(new_secret)
  # Written beside, then moved over: a reader never sees half a file, and the secrets are never
  # readable by others, not even for a moment.
  cat >"$folder/access.new" <<EOF
ws_url=ws://127.0.0.1:$ws_port
admin_url=http://127.0.0.1:$admin_port/admin
token_secret=$token_secret
admin_secret=$admin_secret
room_key=$room_key
EOF
  chmod 600 "$folder/access.new"
  mv -f "$folder/access.new" "$folder/access"

  # Only what is used is loaded: the VideoRoom plugin, the WebSocket transport for the devices and
  # the HTTP one for the admin API alone.
  rm -rf "$folder/modules"
  mkdir -p "$folder/modules/plugins" "$folder/modules/transports" "$folder/modules/events" "$folder/modules/loggers"
  ln -s "$janus_modules/plugins/libjanus_videoroom.so" "$folder/modules/plugins/"
  ln -s "$janus_modules/transports/libjanus_websockets.so" "$folder/modules/transports/"
  ln -s "$janus_modules/transports/libjanus_http.so" "$folder/modules/transports/"

  mkdir -p "$folder/conf"
  chmod 700 "$folder/conf"
  cat >"$folder/conf/janus.jcfg" <<EOF
general: {
	configs_folder = "$folder/conf"
	plugins_folder = "$folder/modules/plugins"
	transports_folder = "$folder/modules/transports"
	events_folder = "$folder/modules/events"
	loggers_folder = "$folder/modules/loggers"
	debug_level = 3
	debug_colors = false
	server_name = "zelvochat-media"
	hide_dependencies = true
	token_auth = true
	token_auth_secret = "$token_secret"
	admin_secret = "$admin_secret"
	session_timeout = 60
	# A device whose connection to the server breaks for a moment claims its session again on a
	# new one, its media left running meanwhile; past this, the session and its media go.
	reclaim_session_timeout = 10
	protected_folders = [ "/bin", "/boot", "/dev", "/etc", "/lib", "/proc", "/sbin", "/sys", "/usr", "/var" ]
}
media: {
	# Tells each device when packets it sends or receives go missing (more than 4 a second), so
	# that a weak link gives up video for voices.
	slowlink_threshold = 4
}
nat: {
	ice_ignore_list = "vmnet"
}
plugins: {
}
transports: {
}
events: {
	broadcast = false
}
loggers: {
}
EOF
  cat >"$folder/conf/janus.transport.websockets.jcfg" <<EOF
general: {
	json = "compact"
	ws = true
	ws_port = $ws_port
	ws_ip = "127.0.0.1"
	wss = false
}
admin: {
	admin_ws = false
	admin_wss = false
}
EOF
  cat >"$folder/conf/janus.transport.http.jcfg" <<EOF
general: {
	json = "compact"
	http = false
	https = false
}
admin: {
	admin_base_path = "/admin"
	admin_http = true
	admin_port = $admin_port
	admin_ip = "127.0.0.1"
	admin_acl = "127."
	admin_https = false
}
EOF
  # No room is configured here: the relay creates each call's room, with the room key.
  cat >"$folder/conf/janus.plugin.videoroom.jcfg" <<EOF
general: {
	admin_key = "$room_key"
	lock_rtp_forward = true
	string_ids = true
}
EOF
  chmod 600 "$folder/conf/"*.jcfg
}

# Whether the server configured in FOLDER answers on both its ports: the admin API's ping with the
# admin secret (another program on that port could not answer it), and the WebSocket API's
# handshake under its own protocol.
answers() {
  [ -f "$folder/access" ] || return 1
  local admin_url ws_url admin_secret
  admin_url=$(access_value admin_url)
  ws_url=$(access_value ws_url)
  admin_secret=$(access_value admin_secret)
  # The secret reaches curl on its standard input, never on a command line others can read.
  printf '{"janus":"ping","transaction":"ready","admin_secret":"%s"}' "$admin_secret" |
    curl -s --max-time 1 -H 'Content-Type: application/json' --data-binary @- "$admin_url" 2>/dev/null |
    grep -q '"janus" *: *"pong"' || return 1
  local address=${ws_url#ws://}
  local host=${address%:*} port=${address##*:}
  # The server keeps the upgraded connection open: only its status line is read, then it is closed.
  (
    exec 3<>"/dev/tcp/$host/$port" || exit 1
    printf 'GET / HTTP/1.1\r\nHost: %s\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: janus-protocol\r\n\r\n' "$address" >&3
    read -r -t 1 status <&3 || exit 1
    case $status in
      "HTTP/1.1 101"*) exit 0 ;;
      *) exit 1 ;;
    esac
  ) 2>/dev/null
}

run_server() {
  exec janus --configs-folder="$folder/conf" --config="$folder/conf/janus.jcfg" --disable-colors
}

case $command in
  configure)
    [ $# -eq 2 ] || usage
    configure "$1" "$2"
    ;;
  run)
    [ $# -eq 2 ] || usage
    configure "$1" "$2"
    run_server
    ;;
  start)
    [ $# -eq 2 ] || usage
    configure "$1" "$2"
    (umask 077 && touch "$folder/media-server.log")
    setsid janus --configs-folder="$folder/conf" --config="$folder/conf/janus.jcfg" --disable-colors \
      </dev/null >>"$folder/media-server.log" 2>&1 &
    pid=$!
    echo "$pid" >"$folder/media-server.pid"
    # Waits for the server's own answer, for ten seconds at most.
    for _ in $(seq 1 200); do
      if answers; then
        echo "$pid"
        exit 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        echo "media-server: the server stopped at start; see $folder/media-server.log" >&2
        exit 1
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    echo "media-server: the server does not answer; see $folder/media-server.log" >&2
    exit 1
    ;;
  answers)
    [ $# -eq 0 ] || usage
    answers
    ;;
  *)
    usage
    ;;
esac
