#!/bin/sh
# Runs a program inside a private session bus with an unlocked GNOME Keyring as its Secret Service,
# in a home folder of its own that is deleted afterwards:
#
#     tests/keyring/run-with-keyring.sh PROGRAM [ARGUMENTS...]
#
# Used by the tests of the desktop's secret store and by the account benchmark. Fails, without
# running the program, when the bus or the keyring cannot be started.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon gdbus; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-with-keyring: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The keyring's password only unlocks this throw-away keyring.
dbus-run-session -- sh -c '
    printf %s zelvo-tests | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    if ! gdbus wait --session --timeout 20 org.freedesktop.secrets; then
        echo "run-with-keyring: the Secret Service did not appear on the session bus" >&2
        exit 1
    fi
    "$@"
' run-with-keyring "$@"
