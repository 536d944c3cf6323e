#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it, in the desktop session it is
# run from.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh needs a desktop session: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set." >&2
  exit 1
fi

bash scripts/install-deps.sh
# Configured once: from then on the build tool itself re-runs CMake when a CMakeLists.txt changes
# or a source file comes or goes, and rebuilds only what changed.
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build -j "$(nproc)" --target zelvochat
exec ./build/ZelvoChat/zelvochat "$@"
