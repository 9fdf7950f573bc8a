#!/usr/bin/env bash
# Installs the Debian packages luminaka needs, skipping every one that is already there.
#   deps.sh run    what building and starting the program take (scripts/run.sh); without a
#                  display also the private X server run.sh starts and its screenshot tool
#   deps.sh test   all of that and the tests' tools, X server and file systems (the default)
#   deps.sh lab    what the device lab takes to build and boot its guest (scripts/lab.sh)
set -euo pipefail
what=${1:-test}

# Building and running the program.
run_packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev libxcb1-dev
  qt6-translations-l10n qt6-wayland
  fonts-ipafont-gothic fontconfig
)
# run.sh on a machine without a display: Xvfb with openbox, finding the window, the screenshot.
headless_packages=(xvfb openbox x11-utils xdotool imagemagick)
# The tests, the fuzzer, the package checks and the benchmarks.
test_packages=(
  "${headless_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format
  weston x11-xserver-utils wmctrl libx11-dev libxfixes-dev
  dbus-bin dbus-daemon dbus dbus-x11 at-spi2-core python3 python3-pyatspi gir1.2-atspi-2.0
  python3-dbus python3-gi
  desktop-file-utils appstream dpkg-dev file lintian man-db
  locales util-linux e2fsprogs fuse2fs xfsprogs btrfs-progs bindfs mergerfs ntfs-3g exfat-fuse exfatprogs squashfuse squashfs-tools
  time coreutils
)

# The device lab: the guest's system from Debian's archive, booted under emulation.
lab_packages=(debootstrap qemu-system-x86 e2fsprogs)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

case $what in
  lab) packages=("${lab_packages[@]}") ;;
  run)
    packages=("${run_packages[@]}")
    [[ -n ${DISPLAY:-} ]] || packages+=("${headless_packages[@]}")
    ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: deps.sh [run|test|lab]" >&2
    exit 2
    ;;
esac

# The fuzzer's runtime is the one of the release's clang (14 on Debian 12, 19 on Debian 13), named
# by what its clang package depends on, installed or not.
clang_runtime() {
  local depends
  depends=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null || apt-cache depends clang 2>/dev/null || true)
  [[ $depends =~ clang-([0-9]+) ]] && echo "libclang-rt-${BASH_REMATCH[1]}-dev"
}
if [[ $what == test ]]; then
  # A fresh machine may not have read the archive's lists yet.
  runtime=$(clang_runtime) || {
    "${sudo_cmd[@]}" apt-get update -q
    runtime=$(clang_runtime) || {
      echo "deps: the release has no clang package, so no fuzzer runtime to match it" >&2
      exit 1
    }
  }
  packages+=("$runtime")
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
