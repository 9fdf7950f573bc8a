#!/usr/bin/env bash
# Runs the README's commands on Debian 13 (trixie) as on a fresh machine: a Debian 13 root made
# with debootstrap from Debian's archive (once, kept in build/trixie), the checkout copied into
# it, entered in a mount namespace of its own with the machine's /dev and /sys, so that loop
# devices, the block throttle and the tests' own namespaces work as on a machine. There the start
# command installs what it needs, builds and shows the window, the test command installs the rest
# and runs every test, and the package it built is installed and started.
#   trixie.sh       the above; fails where a command fails
# Needs root (debootstrap, chroot, mounts) and Debian's archive. Where it cannot run, it skips
# when run by hand and fails under CI (CI set, as CI services set it), as the device lab does.
set -euo pipefail
cd "$(dirname "$0")/.."

# cannot_run REASON: ends the run, failed under CI, skipped elsewhere.
cannot_run() {
  if [[ -n ${CI:-} && ${CI:-} != false && ${CI:-} != 0 ]]; then
    echo "trixie: FAIL: cannot run under CI: $1"
    exit 1
  fi
  echo "trixie: skipped: $1"
  exit 0
}

if [[ $(id -u) -ne 0 ]]; then
  cannot_run "making and entering the Debian 13 root needs root (debootstrap, chroot, mounts)"
fi
command -v unshare >/dev/null || cannot_run "no unshare to give the Debian 13 root a mount namespace"
if ! command -v debootstrap >/dev/null; then
  bash scripts/deps.sh lab
fi

trixie=$PWD/build/trixie
root=$trixie/root
mirror=${LUMINAKA_TRIXIE_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$trixie"

# A root that debootstrap finished is marked; one it did not finish is made again.
if [[ ! -f $trixie/root.done ]]; then
  echo "trixie: making the Debian 13 root with debootstrap from $mirror"
  rm -rf "$root"
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$trixie/debootstrap.log" 2>&1 || {
    tail -n 30 "$trixie/debootstrap.log"
    cannot_run "debootstrap could not make the Debian 13 root from $mirror (see $trixie/debootstrap.log)"
  }
  # Packages' maintainer scripts start no services in the root; the tests start their own.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  touch "$trixie/root.done"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The checkout as it stands, tracked and new files alike; the root's own build folder stays.
top=$root/luminaka
mkdir -p "$top"
find "$top" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "$top"

# What runs inside: the README's commands in its order, the start command until its window is up,
# then the test command; then the package built as the README builds it, installed as a user would
# and started on an X server of its own, and removed again.
inside='set -euo pipefail
cd /luminaka
bash scripts/run_check.sh
bash scripts/test.sh
cmake --build build/release --target package >/dev/null
deb=$(ls build/release/luminaka_*_amd64.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
source scripts/x_session.sh
x_session_start 1024x768
QT_QPA_PLATFORM=xcb luminaka &
x_wait_window ルミナカ 20 >/dev/null || { echo "trixie: the installed luminaka showed no window"; exit 1; }
kill $!
x_session_stop
apt-get remove -y -q luminaka >/dev/null
echo "trixie: the package installs and its window opens"'

echo "trixie: running the README's commands in the Debian 13 root"
# The root is made a mount point of the namespace, as a machine's is, and gets the machine's
# devices and sysfs (loop devices, cgroups) with a /proc, /tmp and /run of its own.
unshare -m --propagation private -- bash -c '
  set -e
  root=$1
  shift
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  mkdir -p "$root/dev/shm" "$root/run/lock"
  exec chroot "$root" "$@"
' trixie "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  TERM="${TERM:-dumb}" ${CI:+CI="$CI"} bash -c "$inside"
echo "trixie: both commands passed on Debian 13"
