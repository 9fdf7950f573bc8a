#!/usr/bin/env bash
# The device lab: the media this machine's kernel cannot reach, on real drivers. A Debian 12
# guest with its stock kernel boots under QEMU with a USB stick, an SD card and an NVMe disk
# on their real buses, and serves itself NFSv4.2 and SMB 3.1.1 shares over its loopback; the
# lab checks (tests/lab/guest_checks.sh) run inside and hand their results back.
#   lab.sh          builds what is missing (the guest once, cached in build/lab), boots the
#                   guest, runs the checks and fails where one fails
# Needs root (debootstrap, and mke2fs keeping the guest's owners) and Debian's archive for the
# first build; QEMU runs without KVM, by software emulation. Where it cannot run, it skips when
# run by hand and fails under CI (CI set, as CI services set it), which would otherwise pass
# without the media it alone tries.
set -euo pipefail
cd "$(dirname "$0")/.."

# cannot_run REASON: ends the lab, failed under CI, skipped elsewhere.
cannot_run() {
  if [[ -n ${CI:-} && ${CI:-} != false && ${CI:-} != 0 ]]; then
    echo "lab: FAIL: cannot run under CI: $1"
    exit 1
  fi
  echo "lab: skipped: $1"
  exit 0
}

if [[ $(id -u) -ne 0 ]]; then
  cannot_run "building the guest needs root (debootstrap, device nodes, file owners)"
fi
bash scripts/deps.sh lab
command -v qemu-system-x86_64 >/dev/null || cannot_run "no qemu-system-x86_64 to boot the guest"

lab=$PWD/build/lab
mkdir -p "$lab"

# What the guest holds. A change to this list or to the guest's set-up builds it again.
guest_packages=(
  linux-image-amd64 initramfs-tools systemd-sysv udev kmod procps iproute2
  nfs-kernel-server nfs-common rpcbind samba cifs-utils open-iscsi
  fdisk dosfstools exfatprogs ntfs-3g e2fsprogs cryptsetup-bin lvm2 coreutils
)
mirror=${LUMINAKA_LAB_MIRROR:-http://deb.debian.org/debian}

# The unit that runs the handed-in checks once the guest is up, and powers it off after.
lab_unit='[Unit]
Description=luminaka device lab checks
After=local-fs.target systemd-udev-settle.service
Wants=systemd-udev-settle.service
SuccessAction=poweroff-force
FailureAction=poweroff-force

[Service]
Type=oneshot
StandardOutput=journal+console
ExecStartPre=/bin/mkdir -p /lab
ExecStartPre=/bin/mount -t 9p -o trans=virtio,version=9p2000.L,msize=1048576 lab /lab
ExecStart=/bin/sh -c "/lab/guest_checks.sh /lab >/lab/results/log 2>&1; echo $? >/lab/results/status"

[Install]
WantedBy=multi-user.target'

build_guest() {
  local rootfs=$lab/rootfs
  echo "lab: building the guest with debootstrap from $mirror (about 5 minutes)"
  rm -rf "$rootfs" "$lab/root.img"
  local packages
  packages=$(
    IFS=,
    echo "${guest_packages[*]}"
  )
  debootstrap --variant=minbase --include="$packages" bookworm "$rootfs" "$mirror" \
    >"$lab/debootstrap.log" 2>&1 || {
    tail -n 30 "$lab/debootstrap.log"
    echo "lab: debootstrap failed"
    return 1
  }
  printf 'lab\n' >"$rootfs/etc/hostname"
  printf '/dev/vda / ext4 rw 0 1\n' >"$rootfs/etc/fstab"
  printf '%s\n' "$lab_unit" >"$rootfs/etc/systemd/system/luminaka-lab.service"
  ln -sf /etc/systemd/system/luminaka-lab.service \
    "$rootfs/etc/systemd/system/multi-user.target.wants/luminaka-lab.service"
  # Nothing waits for a login, and the servers and the iSCSI initiator start when the checks ask
  # for them.
  ln -sf /dev/null "$rootfs/etc/systemd/system/getty@tty1.service"
  ln -sf /dev/null "$rootfs/etc/systemd/system/serial-getty@ttyS0.service"
  find "$rootfs/etc/systemd/system" -path '*.wants/*' -type l \
    \( -name 'nfs-*' -o -name 'smbd.service' -o -name 'nmbd.service' -o -name 'samba*' \
    -o -name 'open-iscsi.service' -o -name 'iscsid.*' \) -delete
  cp "$rootfs"/boot/vmlinuz-* "$lab/vmlinuz"
  cp "$rootfs"/boot/initrd.img-* "$lab/initrd.img"
  mke2fs -q -t ext4 -d "$rootfs" -L lab-root "$lab/root.img" 3G >/dev/null
  rm -rf "$rootfs"
}

key=$(printf '%s\n' "${guest_packages[*]}" "$lab_unit" | sha256sum | cut -d' ' -f1)
if [[ ! -f $lab/root.img || $(cat "$lab/root.key" 2>/dev/null) != "$key" ]]; then
  build_guest
  echo "$key" >"$lab/root.key"
fi

# The lab's copy is built as the tests build it; the guest runs the same Debian release.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target lab_copy >/dev/null

# Rates the emulation keeps up with. The SD controller tops out near 9.5 MB/s under emulation,
# so the card is held well below that. At 40 MiB/s the stick's dd oflag=direct conv=fsync of
# 256 MiB swung from 31 to 42 MB/s from one copy to the next, too far for close bounds; at 20 it
# stays within 7 %. The iSCSI target's own disk is held as the stick.
stick_rate=$((20 * 1024 * 1024))
card_rate=$((5 * 1024 * 1024))
remote_rate=$((20 * 1024 * 1024))
link_mbit=160

run=$lab/run
rm -rf "$run"
mkdir -p "$run/share/results"
cp build/release/tests/lab/lab_copy tests/lab/guest_checks.sh "$run/share/"
# Copies onto and off the media must show what dd shows on the same device in the same run.
# Under emulation the kernel's own buffered path to the stick and the card (write-back and
# read-ahead, in requests smaller than dd's 1 MiB) runs below direct I/O: seen here, dd
# conv=fdatasync at 11.5 MB/s on FAT where dd oflag=direct reached 21.5, and our written-through
# copy of 32 MiB onto FAT at 0.81 to 0.93 of dd oflag=direct. So the bounds are 0.75 to 1.15 of
# dd with direct I/O, where the kernel drives the file system. Onto the stick, where the kernel
# drives it, the copy is of 256 MiB, whose fixed costs vanish, against dd oflag=direct
# conv=fsync of the same size: seen here, 0.97 to 1.06 of it, and 0.89 to 0.91 for a copy that
# sends no step on and leaves all to its last sync; so there the bounds are 0.95 to 1.10. A copy
# without its last sync cannot be told there (at most 0.4 MiB is left for it). ntfs-3g, a FUSE
# daemon, runs at 2 to 10 MB/s under emulation, its syncs taking 0.1 to 1 s, and swings by half
# from one copy to the next: there the bounds are 0.5 to 1.5 of dd through the cache. A copy from
# memory lies far above all of them. The shares' figures must lie below their link and above
# half of it.
cat >"$run/share/lab.conf" <<CONF
file_bytes=$((32 * 1024 * 1024))
card_file_bytes=$((16 * 1024 * 1024))
stick_file_bytes=$((256 * 1024 * 1024))
bound_low=0.75
bound_high=1.15
large_low=0.95
large_high=1.10
fuse_low=0.50
fuse_high=1.50
link_mbit=$link_mbit
share_low=0.50
share_high=1.10
CONF
truncate -s 2G "$run/nvme.img"
truncate -s 1G "$run/stick.img"
truncate -s 64M "$run/usb-disk.img"
truncate -s 256M "$run/remote.img"
truncate -s 512M "$run/card.img"

echo "lab: booting the guest (software emulation; about 35 s before the checks start)"
started=$SECONDS
status=0
timeout 1500 qemu-system-x86_64 \
  -machine q35 -cpu max -accel tcg,thread=multi -smp 2 -m 2048 \
  -display none -monitor none -serial "file:$run/console.log" -no-reboot \
  -kernel "$lab/vmlinuz" -initrd "$lab/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 systemd.show_status=0 quiet" \
  -drive "file=$lab/root.img,if=none,id=root,format=raw,snapshot=on" \
  -device virtio-blk-pci,drive=root \
  -virtfs "local,path=$run/share,mount_tag=lab,security_model=none,id=lab" \
  -drive "file=$run/nvme.img,if=none,id=nvme,format=raw" \
  -device nvme,serial=lab-nvme,drive=nvme \
  -device qemu-xhci,id=xhci \
  -drive "file=$run/stick.img,if=none,id=stick,format=raw,throttling.bps-read=$stick_rate,throttling.bps-write=$stick_rate" \
  -device usb-storage,bus=xhci.0,drive=stick,removable=on \
  -drive "file=$run/usb-disk.img,if=none,id=usb-disk,format=raw" \
  -device usb-storage,bus=xhci.0,drive=usb-disk,removable=off \
  -device sdhci-pci \
  -drive "file=$run/card.img,if=none,id=card,format=raw,throttling.bps-read=$card_rate,throttling.bps-write=$card_rate" \
  -device sd-card,drive=card \
  -drive "file=$run/remote.img,if=none,id=remote,format=raw,throttling.bps-read=$remote_rate,throttling.bps-write=$remote_rate" \
  -device virtio-blk-pci,drive=remote,serial=lab-remote || status=$?
echo "lab: the guest ran $((SECONDS - started)) s"

checks=$run/share/results/checks
if ((status != 0)) || [[ ! -s $checks || ! -f $run/share/results/status ]]; then
  tail -n 40 "$run/console.log"
  [[ -f $run/share/results/log ]] && tail -n 40 "$run/share/results/log"
  echo "lab: the guest did not finish its checks (QEMU's status $status)"
  exit 1
fi
cat "$checks"
if grep -q '^not ok' "$checks" || [[ $(cat "$run/share/results/status") != 0 ]]; then
  tail -n 20 "$run/share/results/log"
  echo "lab: $(grep -c '^not ok' "$checks") of $(wc -l <"$checks") checks failed"
  exit 1
fi
echo "lab: all $(wc -l <"$checks") checks passed"
