#!/bin/sh
# Runs a program on a private session bus, in a home folder of its own that is deleted afterwards:
#
#     tests/desktop/run-on-session-bus.sh PROGRAM [ARGUMENTS...]
#
# Used by the tests of the desktop's notifications, launcher badge and desktop entry, which own
# names on that bus and write the user's applications folder. Fails, without running the program,
# when a tool is missing.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
for tool in dbus-run-session desktop-file-validate xdg-mime; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-on-session-bus: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-desktop.XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
# No desktop: xdg-mime writes the user's mimeapps.list itself.
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

dbus-run-session -- "$@"
