#!/usr/bin/env bash
# Installs the Debian packages the build, the program and its tests need,
# skipping every one that is already there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev libxcb1-dev qt6-translations-l10n
  qt6-wayland weston
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  fonts-ipafont-gothic fontconfig
  xvfb openbox imagemagick x11-utils x11-xserver-utils xdotool wmctrl libx11-dev libxfixes-dev
  dbus-bin dbus-daemon dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  desktop-file-utils appstream dpkg-dev file lintian man-db
  locales util-linux e2fsprogs xfsprogs btrfs-progs bindfs exfat-fuse exfatprogs
  time coreutils
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
