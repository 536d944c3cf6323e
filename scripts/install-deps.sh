#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running ZelvoChat needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain and build: Clang 19 (cmake/clang-19.cmake) over GCC 12's C++ library, its linker,
  # its sanitizer and fuzzer runtimes and its symbolizer (which names the functions of a report)
  g++ clang-19 lld-19 libclang-rt-19-dev llvm-19 cmake ninja-build pkgconf
  # house checks: formatting and QML lint
  clang-format qt6-declarative-dev-tools
  # the web-vault approval's password prompt test: a polkitd stand-in on a private bus
  python3-dbusmock
  # the wallpapers' photos, drawn by scripts/draw-wallpapers.py (its check needs nothing more)
  python3-pil
  # libraries
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev qtkeychain-qt6-dev qcoro-qt6-dev
  libssl-dev libarchive-dev libcurl4-openssl-dev nlohmann-json3-dev libboost1.81-dev libicu-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libzbar-dev libqrencode-dev libsecret-1-dev libsecret-1-0
  # the composer's spell checking and its French and English dictionaries
  libhunspell-dev hunspell-fr hunspell-en-us
  # QML modules, loaded only at run time
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-window qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qttest qml6-module-qtquick-dialogs qml6-module-qtquick-shapes qml6-module-qtmultimedia
  qml6-module-qt-labs-folderlistmodel
  # pictures beyond Qt's own formats: TIFF, as a problem report's pasted picture may come
  qt6-image-formats-plugins
  # colour emoji: the reaction stickers and the emoji picker draw them
  fonts-noto-color-emoji
  # the free faces the status typefaces fall back on (found through fontconfig)
  fonts-comic-neue fonts-breip fonts-femkeklaver fonts-sjfonts
  # the inline video player of link cards (Qt WebEngine)
  qt6-webengine-dev qml6-module-qtwebengine
  # media runtime
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # voice recording and video posters: GStreamer's library, the Pulse source, the AAC encoder and
  # decoder; speech for the recording tests
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-pulseaudio gstreamer1.0-libav espeak-ng
  # the sounds of the sound settings (scripts/make-call-sounds.py) and the inputs of their tests
  sox libsox-fmt-mp3
  # screen sharing on X11: the window list over XCB, a window's pictures from its composite pixmap
  # through shared memory and the pointer's through the fixes extension, the monitors from RandR, the changed areas from the damage extension;
  # the presses of a window dragged onto the floating video through the input extension
  libxcb1-dev libxcb-xinput-dev libxcb-composite0-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-damage0-dev
  # screen sharing through the desktop's portal: the pictures read from PipeWire; the tests' private
  # PipeWire daemon
  libpipewire-0.3-dev libspa-0.2-dev pipewire pipewire-bin
  # what the sound server has, asked before recording or playing; the tests' private sound server
  libpulse-dev pulseaudio
  # on-device transcription of voice messages (a French model is not packaged; the English one
  # serves the tests)
  libpocketsphinx-dev pocketsphinx-en-us
  # Qt's own texts (shortcut names, standard buttons and dialogs) in French
  qt6-translations-l10n
  # calls: the media server (its VideoRoom over WebSocket), the application's WebSocket signalling,
  # WebRTC in GStreamer (webrtcbin, its ICE agent, the echo canceller) and the default sound server
  janus qt6-websockets-dev gstreamer1.0-plugins-bad gstreamer1.0-nice libgstreamer-plugins-bad1.0-dev pulseaudio
  # tests of the call microphone's effects: the spectra of what they give
  libfftw3-dev
  # the shared sound's resampling from the capture's 48 kHz
  libspeexdsp-dev
  # tests: virtual display, session bus, secret service, fonts
  xvfb xauth x11-utils imagemagick dbus libglib2.0-bin gnome-keyring libsecret-tools libgl1-mesa-dri fonts-dejavu-core
  # tests of the call windows under a real window manager on the virtual display: its focus rules,
  # two monitors side by side (xrandr), another program's window dragged for real (XTest)
  openbox x11-xserver-utils xdotool libxtst-dev
  # the camera portrait: its face finder and its picture scaling
  libdlib-dev libyuv-dev
  # tests of the desktop entry: its validator and the scheme handler registration
  desktop-file-utils xdg-utils
)

# One query for every package: each installed one comes back as "name installed"; the names dpkg
# has never heard of only make it complain on stderr.
declare -A status
while read -r name state; do
  status[$name]=$state
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ "${status[$p]:-}" != installed ]; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# A desktop often runs unattended upgrades at login: wait for the other package manager as apt
# itself would (up to ten minutes) rather than fail. apt and dpkg take POSIX locks on these files,
# which /proc/locks lists by inode. apt-get waits for the dpkg lock on its own when given a
# timeout; the package lists lock of "apt-get update" it does not wait for, so this does.
lock_timeout=600
lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)

lock_held() {
  local inode
  inode=$(stat -c %i "$1" 2>/dev/null) || return 1
  grep -q ":$inode " /proc/locks
}

wait_for_package_manager() {
  local waited=0 file
  for file in "${lock_files[@]}"; do
    while lock_held "$file" && [ "$waited" -lt "$lock_timeout" ]; do
      if [ "$waited" -eq 0 ]; then
        echo "Waiting for the package manager lock: another package manager is running (up to $((lock_timeout / 60)) min)…"
      fi
      sleep 1
      waited=$((waited + 1))
    done
  done
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$lock_timeout)
echo "Installing: ${missing[*]}"
wait_for_package_manager
"${apt[@]}" update -qq
wait_for_package_manager
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
