#!/usr/bin/env bash
# Installs the Debian packages Ovik needs to build, test and run; with the
# argument "package", also those `make package` checks the package with.
# Idempotent: prints nothing and does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  qt6-translations-l10n
  libudev-dev zlib1g-dev libfftw3-dev libpulse-dev libgif-dev libevdev-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-randr0-dev libxcb-shm0-dev
  libpipewire-0.3-dev
  libsndfile1-dev
  fonts-noto-cjk
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  dbus
  # The install check: the desktop entry's and the metadata's validators,
  # the icon theme the entry's icon is looked up in, and man, which formats
  # the manual page as lintian does.
  desktop-file-utils appstream hicolor-icon-theme man-db
)
# Debian's own checks of the built package.
if [ "${1:-}" = package ]; then
  packages+=(lintian)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
