#!/usr/bin/env bash
# Installs what building and testing harlox-browser needs on Debian 12, when it is missing:
# the C++ toolchain and libraries, Chromium (the real browser behind the test endpoint), Node.js
# and the npm packages of the tests. Safe to run again; it skips what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libssl-dev openssl ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format clang-tidy
  chromium hyperfine
  libbrotli-dev zlib1g-dev binutils-mingw-w64-x86-64
  # window mode: GTK 3 + WebKitGTK 4.1, the tray, the secret store; and for its end-to-end tests
  # WebKitWebDriver, an X server with a window manager, a D-Bus session with gnome-keyring, and
  # the tools the tests read and drive the desktop with (gdbus, xwininfo/xprop, secret-tool,
  # PyGObject, wmctrl to close a window through the window manager, xdotool for real pointer and
  # keyboard input).
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev
  webkit2gtk-driver xvfb xauth openbox x11-utils dbus-daemon gnome-keyring libsecret-tools
  libglib2.0-bin python3-gi gir1.2-glib-2.0 wmctrl xdotool
  # the Debian package: CPack finds the binaries with file and computes Depends with
  # dpkg-shlibdeps (dpkg-dev); its test validates the desktop entry
  dpkg-dev file desktop-file-utils
  # the interface's monospace font, so the window's screenshots show what users see
  fonts-liberation
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages of the web interface (the build installs them too when they are missing).
if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  npm ci --prefix ui --no-audit --no-fund --loglevel=error
fi

# npm packages of the tests (the endpoint emulator, the MCP client).
if [ -f tests/package-lock.json ]; then
  if [ ! -d tests/node_modules ] || [ tests/package-lock.json -nt tests/node_modules/.package-lock.json ]; then
    npm ci --prefix tests --no-audit --no-fund --loglevel=error
  fi
fi
