#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running ZelvoChat needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain and build
  g++ cmake ninja-build pkgconf
  # house checks: formatting and QML lint
  clang-format qt6-declarative-dev-tools
  # libraries
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev qtkeychain-qt6-dev qcoro-qt6-dev
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libzbar-dev libqrencode-dev libsecret-1-dev libsecret-1-0
  # QML modules, loaded only at run time
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-window qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qttest
  # media runtime
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # tests: virtual display, session bus, secret service, fonts
  xvfb xauth x11-utils imagemagick dbus libglib2.0-bin gnome-keyring libsecret-tools libgl1-mesa-dri fonts-dejavu-core
  # fuzzing
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
