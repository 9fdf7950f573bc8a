#!/bin/bash
# The device lab's checks, run as root inside the guest on its real drivers: the USB stick and
# the SD card are external storage and the NVMe disk internal by what the kernel says of them;
# copies onto and off every file system on the stick and the card show the device as dd with
# direct I/O does in the same run; copies from the NFS and SMB shares read the server every
# time, and copies onto them measure what the close sends.
#   guest_checks.sh SHARE
# SHARE holds lab_copy and lab.conf (the rates) and receives results/checks, one line per
# check ("ok NAME: …" or "not ok NAME: …"), results/mountinfo, the guest's mount table with the
# shares mounted, and results/mountinfo-media, the line of each file system on the media.
set -uo pipefail
share=$1
# shellcheck source=/dev/null
source "$share/lab.conf"
copy=$share/lab_copy
results=$share/results
checks=$results/checks
: >"$checks"
failed=0

say() {
  echo "$*" >>"$checks"
  echo "[${SECONDS} s] $*"
  [[ $* == "ok "* ]] || failed=1
}

# The disk whose sysfs path passes through the given part of the device tree.
disk_under() {
  local block
  for block in /sys/block/*; do
    [[ $(readlink -f "$block") == *"$1"* ]] && echo "${block##*/}"
  done | head -n 1
}

# The disk on a USB bus whose kernel removable flag is the given one: sticks say 1, USB disks
# and SSDs in a case say 0 and are external by their bus alone.
usb_disk_saying() {
  local block
  for block in /sys/block/*; do
    [[ $(readlink -f "$block") == */usb* && $(cat "$block/removable") == "$1" ]] &&
      echo "${block##*/}"
  done | head -n 1
}

# dd's own figure in decimal MB/s, from its byte count and seconds.
dd_mbps() {
  dd "$@" bs=1M 2>&1 >/dev/null | awk '/copied/ { printf "%.3f\n", $1 / $(NF - 3) / 1e6 }'
}

# One copy as the window makes it (lab_copy's arguments); sets from, to, openers, mbps, shown and
# error (the failed call's name after it, where a call failed), and where the copy was watched
# beside the server's file, ahead_most and risen.
copy_run() {
  local out
  out=$("$copy" "$@")
  from=$(sed -n 's/^from=//p' <<<"$out")
  to=$(sed -n 's/^to=//p' <<<"$out")
  openers=$(sed -n 's/^openers=//p' <<<"$out")
  mbps=$(sed -n 's/^mbps=//p' <<<"$out")
  shown=$(sed -n 's/^shown=//p' <<<"$out")
  error=$(sed -n 's/^error=//p' <<<"$out")
  failed_call=$(sed -n 's/^failed_call=//p' <<<"$out")
  error+=${failed_call:+ [$failed_call]}
  ahead_most=$(sed -n 's/^ahead_most=//p' <<<"$out")
  risen=$(sed -n 's/^risen=//p' <<<"$out")
}

# Whether value lies between low times the least and high times the most of the references.
between() {
  awk -v v="$1" -v refs="$2" -v lo="$3" -v hi="$4" 'BEGIN {
    n = split(refs, r, " "); least = r[1]; most = r[1]
    for (i = 2; i <= n; i++) { if (r[i] < least) least = r[i]; if (r[i] > most) most = r[i] }
    exit !(v != "" && v >= least * lo && v <= most * hi) }'
}

# Judges the last copy into verdict: told for the storage wanted on the side that counts, a
# figure (no error, not とっても速い), within the bounds of the references, the copied bytes
# whole. missed is 1 where the bounds alone were missed.
judge() {
  local name=$1 side=$2 kind=$3 reference=$4 low=$5 high=$6 original=$7 copied=$8
  local told=${!side}
  local details="$side=$told luminaka=${mbps:-none} MB/s reference=${reference// /, } MB/s shown=${shown:-none}"
  missed=0
  if [[ -n $error ]]; then
    verdict="not ok $name: refused: $error"
  elif [[ $told != "$kind" ]]; then
    verdict="not ok $name: $details: the $side is not taken for $kind storage"
  elif [[ $shown == "とっても速い" ]]; then
    verdict="not ok $name: $details: not the device's speed"
  elif ! between "$mbps" "$reference" "$low" "$high"; then
    verdict="not ok $name: $details: not within ${low}–${high} of the references"
    missed=1
  elif ! cmp -s "$original" "$copied"; then
    verdict="not ok $name: $details: the copy differs from its source"
  else
    verdict="ok $name: $details"
  fi
}

# dd's figure for the medium, right before and right after a copy of ours: with direct I/O
# where the kernel drives the file system (and the file synced at the end where the copy's own
# last sync is measured); where a FUSE daemon does, with direct I/O, which reaches the daemon in
# large requests as our copy's writes do (through the cache a daemon without big writes gets a
# page at a time), and the file synced, which carries the daemon's own cache on to the device
# (writes), or after dropping the cache, which direct reads do not bypass (reads). A read reads
# the copy.
reference_write() {
  case $2 in
    direct) dd_mbps if="$3" of="$1/dd.bin" oflag=direct ;;
    *) dd_mbps if="$3" of="$1/dd.bin" oflag=direct conv=fsync ;;
  esac
}
reference_read() {
  if [[ $2 == synced ]]; then
    sync && echo 3 >/proc/sys/vm/drop_caches && dd_mbps if="$1/luminaka.bin" of=/dev/null
  else
    dd_mbps if="$1/luminaka.bin" of=/dev/null iflag=direct
  fi
}

# Onto the mounted file system, written through, against dd on the same device in the same run.
# The emulated device's pace drifts from one copy to the next, so a figure outside the bounds
# alone is measured once more; a refusal, a wrong storage kind and とっても速い fail at once,
# and a figure from memory fails twice.
check_write() {
  local name=$1 mount=$2 source=$3 how=$4 low=$5 high=$6 attempt reference
  for attempt in 1 2; do
    reference=$(reference_write "$mount" "$how" "$source")
    rm -f "$mount/luminaka.bin"
    copy_run "$source" "$mount/luminaka.bin"
    reference+=" $(reference_write "$mount" "$how" "$source")"
    judge "$name: write" to external "$reference" "$low" "$high" "$source" "$mount/luminaka.bin"
    ((missed && attempt == 1)) || break
    echo "measured again: $verdict"
  done
  say "$verdict"
  rm -f "$mount/dd.bin"
}

# Off the mounted file system, the copy there read from the device after it was read once
# through the cache, as a file manager's preview would, against dd as check_write.
check_read() {
  local name=$1 mount=$2 source=$3 how=$4 low=$5 high=$6 attempt reference
  for attempt in 1 2; do
    reference=$(reference_read "$mount" "$how")
    cat "$mount/luminaka.bin" >/dev/null
    rm -f /srv/internal/back.bin
    copy_run "$mount/luminaka.bin" /srv/internal/back.bin
    reference+=" $(reference_read "$mount" "$how")"
    judge "$name: read" from external "$reference" "$low" "$high" "$source" /srv/internal/back.bin
    ((missed && attempt == 1)) || break
    echo "measured again: $verdict"
  done
  say "$verdict"
}

# Onto the mounted file system and back. Where the kernel drives it on the stick, the write is of
# the large file, against dd with its last sync, in bounds close enough that a copy left to its
# own last sync lies outside; the read is of the usual file, put there by dd.
check_medium() {
  local name=$1 mount=$2 source=$3 how=$4 low=$5 high=$6 large=${7:-}
  if [[ -n $large ]]; then
    check_write "$name" "$mount" "$large" fsynced "$large_low" "$large_high"
    dd if="$source" of="$mount/luminaka.bin" bs=1M oflag=direct conv=fsync status=none
  else
    check_write "$name" "$mount" "$source" "$how" "$low" "$high"
  fi
  check_read "$name" "$mount" "$source" "$how" "$low" "$high"
}

# Makes the file system on the partition, mounts it on /mnt/medium, checks it and takes it
# down again, with whatever stood under it.
check_file_system() {
  local name=$1 partition=$2 kind=$3 source=$4 large=${5:-} device=$2
  wipefs -qaf "$partition"
  case $kind in
    vfat) mkfs.vfat -F 32 "$partition" >/dev/null ;;
    exfat) mkfs.exfat "$partition" >/dev/null ;;
    ntfs-3g) mkntfs -Q -q -F "$partition" ;;
    luks)
      printf lab >/tmp/key
      cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 \
        --key-file /tmp/key "$partition"
      cryptsetup open --key-file /tmp/key "$partition" labcrypt
      device=/dev/mapper/labcrypt
      mkfs.ext4 -q "$device"
      ;;
    lvm)
      pvcreate -qq "$partition" && vgcreate -qq labvg "$partition"
      lvcreate -qq -y -l 100%FREE -n lablv labvg
      device=/dev/labvg/lablv
      mkfs.ext4 -q "$device"
      ;;
  esac
  local type=$kind
  [[ $kind == luks || $kind == lvm ]] && type=ext4
  mkdir -p /mnt/medium
  if mount -t "$type" "$device" /mnt/medium; then
    grep ' /mnt/medium ' /proc/self/mountinfo >>"$results/mountinfo-media"
    if [[ $kind == ntfs-3g ]]; then
      check_medium "$name" /mnt/medium "$source" synced "$fuse_low" "$fuse_high"
    else
      check_medium "$name" /mnt/medium "$source" direct "$bound_low" "$bound_high" "$large"
    fi
    umount /mnt/medium
  else
    say "not ok $name: cannot mount $type on $device"
  fi
  case $kind in
    luks) cryptsetup close labcrypt ;;
    lvm) vgremove -qq -f labvg && pvremove -qq "$partition" ;;
  esac
}

# The storage a disk is taken for, with what the kernel says of it.
check_disk_kind() {
  local name=$1 disk=$2 kind=$3
  if [[ -z $disk ]]; then
    say "not ok $name: no such disk in the guest"
    return
  fi
  local file=/mnt/kind/probe.bin
  mkdir -p /mnt/kind
  mount "/dev/$disk$4" /mnt/kind
  head -c 1M /dev/urandom >"$file"
  copy_run "$file" /mnt/kind/copy.bin
  local details
  details="$(readlink -f "/sys/block/$disk") removable=$(cat "/sys/block/$disk/removable") from=$from"
  if [[ $from == "$kind" && -z $error ]]; then say "ok $name is $kind: $details"; else
    say "not ok $name is $kind: $details ${error:+error=$error}"
  fi
  umount /mnt/kind
}

# Copies from the share, and a copy onto it; the link is the share's bound.
check_share() {
  local name=$1 client=$2 server=$3 link=$4
  copy_run --beside "$server/luminaka.bin" /srv/internal/source.bin "$client/luminaka.bin"
  judge "$name: write" to network "$link" "$share_low" "$share_high" /srv/internal/source.bin \
    "$server/luminaka.bin"
  say "$verdict"
  # The progress is what the server has: read beside the server's own copy, never ahead of it by
  # more than the two steps of an eighth of a second each that may be on their way.
  local steps details="ahead of the server's copy by ${ahead_most:-none} bytes at most, risen ${risen:-no} times"
  steps=$(awk -v m="$link" 'BEGIN { printf "%d", m * 1e6 / 4 }')
  if [[ -z $ahead_most || -z $risen ]]; then
    say "not ok $name: progress: not watched${error:+: $error}"
  elif ((ahead_most > steps || risen < 3)); then
    say "not ok $name: progress: $details (two steps: $steps bytes, three rises at least)"
  else
    say "ok $name: progress: $details"
  fi
  local round
  for round in first second; do
    rm -f /srv/internal/back.bin
    copy_run "$client/luminaka.bin" /srv/internal/back.bin
    judge "$name: read, $round time" from network "$link" "$share_low" "$share_high" \
      /srv/internal/source.bin /srv/internal/back.bin
    say "$verdict"
  done
  head -c 32M /dev/urandom >"$server/fresh.bin"
  sync "$server/fresh.bin"
  rm -f /srv/internal/back.bin
  copy_run "$client/fresh.bin" /srv/internal/back.bin
  judge "$name: read of a file the server just wrote" from network "$link" "$share_low" \
    "$share_high" "$server/fresh.bin" /srv/internal/back.bin
  say "$verdict"
}

# The link stops in the middle of a copy onto the share, and comes back 8 s later: the count's
# readings never wait for the server, the stop asked 2 s into the stall ends the copy within the
# close's and the abandon's grace (3 s and 1 s), and once the link is back nothing of it is left
# on the server: the watcher removes what an abandoned copy left. The link is held to a packet
# in seconds (replacing its queue instead takes seconds under emulation).
check_stall() {
  local name=$1 client=$2 server=$3 before out longest ended stop_seconds left tries
  before=$(ls -A "$server")
  # Long enough (about 7 s over the link) that the stall falls well inside the copy.
  [[ -f /srv/internal/stall-source.bin ]] || head -c 128M /dev/urandom >/srv/internal/stall-source.bin
  # Starting a process takes seconds in the busy emulated guest, so nothing is started during
  # the copy: tc is running already, reading its commands from a pipe, and a subshell waits with
  # bash's own builtins until the copy says "now", has the link stopped and says "down", and
  # restores it 8 s later on its own, as a process ended mid-write may wait for the server.
  local stall
  stall=$(mktemp -d)
  mkfifo "$stall/commands" "$stall/tick"
  tc -force -batch "$stall/commands" &
  local tc_batch=$!
  (
    exec 3>"$stall/commands"
    until [[ -e $stall/now || -e $stall/over ]]; do read -rt 0.05 <>"$stall/tick"; done
    [[ -e $stall/over ]] && exit
    echo "qdisc change dev lo root tbf rate 1kbit burst 1600 latency 1ms" >&3
    : >"$stall/down"
    read -rt 8 <>"$stall/tick"
    echo "qdisc change dev lo root tbf rate ${link_mbit}mbit burst 256kb latency 400ms" >&3
  ) &
  local stopper=$!
  out=$(LAB_STALL=$stall "$copy" --stall /srv/internal/stall-source.bin "$client/stalled.bin")
  : >"$stall/over"
  wait "$stopper" "$tc_batch"
  rm -rf "$stall"
  longest=$(sed -n 's/^longest_reading=//p' <<<"$out")
  ended=$(sed -n 's/^ended=//p' <<<"$out")
  stop_seconds=$(sed -n 's/^stop_seconds=//p' <<<"$out")
  for ((tries = 0; tries < 120; tries++)); do
    left=$(comm -13 <(echo "$before") <(ls -A "$server"))
    [[ -z $left ]] && break
    sleep 0.5
  done
  local readings during
  readings=$(sed -n 's/^readings=//p;s/^stall_failed=/stall failed: /p' <<<"$out")
  during=$(grep -o 's@' <<<"$readings" | wc -l)
  local details="$during readings during the stall, the longest ${longest:-none} s; $ended ${stop_seconds:-none} s after the stop"
  echo "$name, link stalled: the count at each reading (MiB): $readings"
  if [[ -z $ended || -z $longest ]]; then
    say "not ok $name, link stalled: no watched copy: $out"
  elif ((during < 5)) ||
    ! awk -v l="$longest" -v s="$stop_seconds" 'BEGIN { exit !(l < 0.5 && s <= 4.5) }'; then
    say "not ok $name, link stalled: $details: the window would have waited: ${out//$'\n'/ }"
  elif [[ $ended == stopped && $stop_seconds == -1 ]]; then
    say "not ok $name, link stalled: $details: the copy ended before the stall: $readings: ${out//$'\n'/ }"
  elif [[ -n $left ]]; then
    say "not ok $name, link stalled: $details: left on the server: ${left//$'\n'/ }: ${out//$'\n'/ }"
  else
    say "ok $name, link stalled: $details, nothing left on the server"
  fi
}

# One copy off a share for check_openers: what opening the source learnt of its other openers is
# the one wanted, and the copy went ahead whole.
openers_case() {
  local name=$1 from=$2 original=$3 wanted=$4
  rm -f /srv/internal/back.bin
  copy_run "$from" /srv/internal/back.bin
  if [[ -n $error ]]; then
    say "not ok $name: refused: $error"
  elif [[ $openers != "$wanted" ]]; then
    say "not ok $name: openers=${openers:-none told}, not $wanted"
  elif ! cmp -s "$original" /srv/internal/back.bin; then
    say "not ok $name: openers=$openers: the copy differs from its source"
  else
    say "ok $name: openers=$openers, copied whole"
  fi
}

# What opening a source on the share learns of its other openers (none, no-writer or unknown):
# with nobody else having it open; while another client of the server (the share mounted a second
# time, as another machine has it) holds it open for writing; while a program on the server writes
# the exported file itself. Each case has a file of its own, so that a delegation recalled in one
# is not held back in the next; the writers are the shell's own descriptors.
check_openers() {
  local name=$1 client=$2 server=$3 other=$4 nobody=$5 server_writer=$6 file
  for file in nobody other-writer server-writer; do
    head -c 1M /dev/urandom >"$server/openers-$file.bin"
  done
  openers_case "$name, other openers: nobody else" "$client/openers-nobody.bin" \
    "$server/openers-nobody.bin" "$nobody"
  exec 3>>"$other/openers-other-writer.bin"
  openers_case "$name, other openers: another client writing" "$client/openers-other-writer.bin" \
    "$server/openers-other-writer.bin" unknown
  exec 3>&-
  exec 3>>"$server/openers-server-writer.bin"
  openers_case "$name, other openers: the server itself writing" \
    "$client/openers-server-writer.bin" "$server/openers-server-writer.bin" "$server_writer"
  exec 3>&-
}

# A disk reached over a network: a namespace that the guest's own NVMe target exports over TCP
# on its loopback, connected to as a remote disk is. Its path passes through nvme-fabrics.
check_remote_disk() {
  local target=/sys/kernel/config/nvmet subsystem=lab-remote disk before
  before=$(ls /sys/block)
  truncate -s 256M /srv/internal/remote.img
  if ! modprobe nvmet-tcp || ! modprobe nvme-tcp; then
    say "not ok the NVMe disk over TCP: the kernel's target or client cannot be loaded"
    return
  fi
  mkdir -p "$target/subsystems/$subsystem/namespaces/1" "$target/ports/1"
  echo 1 >"$target/subsystems/$subsystem/attr_allow_any_host"
  echo -n /srv/internal/remote.img >"$target/subsystems/$subsystem/namespaces/1/device_path"
  echo 1 >"$target/subsystems/$subsystem/namespaces/1/enable"
  echo tcp >"$target/ports/1/addr_trtype"
  echo ipv4 >"$target/ports/1/addr_adrfam"
  echo 127.0.0.1 >"$target/ports/1/addr_traddr"
  echo 4420 >"$target/ports/1/addr_trsvcid"
  ln -s "$target/subsystems/$subsystem" "$target/ports/1/subsystems/$subsystem"
  echo "transport=tcp,traddr=127.0.0.1,trsvcid=4420,nqn=$subsystem" >/dev/nvme-fabrics
  udevadm settle
  # Under native multipath the controller's path (nvmeXcYnZ) is listed too, without a node.
  for disk in $(comm -13 <(echo "$before") <(ls /sys/block)); do
    [[ -b /dev/$disk ]] && break
  done
  [[ -n $disk ]] && mkfs.ext4 -q -F "/dev/$disk"
  check_disk_kind "the NVMe disk over TCP" "$disk" external ""
}

# A disk reached over a network: a LUN that the guest's own iSCSI target (the kernel's, set up
# through configfs) exports on its loopback from a disk of its own, held to a rate by QEMU,
# logged in to with open-iscsi. Its path passes through the session (hostN/sessionM). A copy
# onto ext4 on it is written through and one off it read from the device, as on the stick.
check_iscsi_disk() {
  local target=/sys/kernel/config/target iqn=iqn.2027-01.lab:remote backing="" block disk
  for block in /sys/block/vd*; do
    [[ $(cat "$block/serial" 2>/dev/null) == lab-remote ]] && backing=/dev/${block##*/}
  done
  if [[ -z $backing ]] || ! modprobe target_core_iblock || ! modprobe iscsi_target_mod; then
    say "not ok the iSCSI disk: no backing disk ($backing) or the kernel's target cannot be loaded"
    return
  fi
  mkdir -p "$target/core/iblock_0/lab"
  echo "udev_path=$backing" >"$target/core/iblock_0/lab/control"
  echo 1 >"$target/core/iblock_0/lab/enable"
  local group=$target/iscsi/$iqn/tpgt_1
  mkdir -p "$group/lun/lun_0" "$group/np/127.0.0.1:3260"
  ln -s "$target/core/iblock_0/lab" "$group/lun/lun_0/lab"
  # Any initiator, without a login: the target answers the loopback only.
  echo 0 >"$group/attrib/authentication"
  echo 1 >"$group/attrib/generate_node_acls"
  echo 1 >"$group/attrib/cache_dynamic_acls"
  echo 0 >"$group/attrib/demo_mode_write_protect"
  echo 1 >"$group/enable"
  echo "InitiatorName=iqn.2027-01.lab:initiator" >/etc/iscsi/initiatorname.iscsi
  if ! systemctl start iscsid ||
    ! iscsiadm -m discovery -t sendtargets -p 127.0.0.1 >/dev/null ||
    ! iscsiadm -m node -T "$iqn" -p 127.0.0.1 --login >/dev/null; then
    say "not ok the iSCSI disk: the initiator cannot log in to the guest's own target"
    return
  fi
  udevadm settle
  disk=$(disk_under /session)
  [[ -n $disk ]] && mkfs.ext4 -q -F "/dev/$disk"
  check_disk_kind "the iSCSI disk" "$disk" external ""
  if [[ -n $disk ]]; then
    mkdir -p /mnt/medium
    mount "/dev/$disk" /mnt/medium
    check_medium "the iSCSI disk, ext4" /mnt/medium /srv/internal/source.bin direct \
      "$bound_low" "$bound_high"
    umount /mnt/medium
  fi
  # Logged out, so that the shares' stalled loopback later leaves no session in recovery.
  iscsiadm -m node -T "$iqn" -p 127.0.0.1 --logout >/dev/null
}

# The lab's own folder is a 9p share of the host's: copies onto and off it go as onto and off
# any share, the server asked, and come out whole.
check_9p() {
  local folder=$share/results/9p
  mkdir -p "$folder"
  copy_run /srv/internal/source.bin "$folder/luminaka.bin"
  local onto=$to
  rm -f /srv/internal/back.bin
  copy_run "$folder/luminaka.bin" /srv/internal/back.bin
  local details="to=$onto from=$from luminaka=${mbps:-none} MB/s"
  if [[ $onto == network && $from == network && -z $error ]] &&
    cmp -s /srv/internal/source.bin /srv/internal/back.bin; then
    say "ok the 9p share: $details"
  else
    say "not ok the 9p share: $details ${error:+error=$error}"
  fi
  rm -rf "$folder"
}

nvme=$(disk_under /nvme)
stick=$(usb_disk_saying 1)
usb_disk=$(usb_disk_saying 0)
card=$(disk_under /mmc_host/)
echo "disks: nvme=$nvme stick=$stick usb disk=$usb_disk card=$card"

# The internal disk holds the sources and the servers' folders.
mkfs.ext4 -q -F "/dev/$nvme"
mkdir -p /srv/internal
mount "/dev/$nvme" /srv/internal
head -c "$file_bytes" /dev/urandom >/srv/internal/source.bin
head -c "$card_file_bytes" /dev/urandom >/srv/internal/card-source.bin
head -c "$stick_file_bytes" /dev/urandom >/srv/internal/large-source.bin

for disk in "$stick" "$card"; do
  [[ -n $disk ]] && echo ',,' | sfdisk -q "/dev/$disk" >/dev/null
done
udevadm settle
# Without discarding first: discarding the emulated stick and card took 100 s of the run, and
# every check makes its own file system anew.
for disk in "$stick" "$card"; do
  [[ -n $disk ]] && mkfs.ext4 -q -F -E nodiscard "/dev/$disk$([[ $disk == mmcblk* ]] && echo p)1"
done
check_disk_kind "the NVMe disk" "$nvme" internal ""
check_disk_kind "the USB stick" "$stick" external 1
[[ -n $usb_disk ]] && mkfs.ext4 -q -F "/dev/$usb_disk"
check_disk_kind "the USB disk that says removable 0" "$usb_disk" external ""
check_disk_kind "the SD card" "$card" external p1

if [[ -n $stick ]]; then
  # Debian 12's kernel is built without ntfs3; NTFS is mounted with ntfs-3g there.
  for kind in vfat exfat ntfs-3g luks lvm; do
    large=/srv/internal/large-source.bin
    [[ $kind == ntfs-3g ]] && large=""
    check_file_system "USB stick, $kind" "/dev/${stick}1" "$kind" /srv/internal/source.bin "$large"
  done
fi
if [[ -n $card ]]; then
  for kind in vfat exfat; do
    check_file_system "SD card, $kind" "/dev/${card}p1" "$kind" /srv/internal/card-source.bin
  done
fi

check_remote_disk
check_iscsi_disk
check_9p

# The shares are served by the guest itself over its loopback, held to a rate a copy can see.
tc qdisc add dev lo root tbf rate "${link_mbit}mbit" burst 256kb latency 400ms
link=$(awk -v m="$link_mbit" 'BEGIN { printf "%.3f", m / 8 }')
mkdir -p /srv/internal/nfs /srv/internal/smb /mnt/nfs /mnt/smb /mnt/nfs-other /mnt/smb-other
# The second address and host name make a second client of the server, as another machine is.
echo '/srv/internal/nfs 127.0.0.0/8(rw,sync,no_subtree_check,no_root_squash,fsid=1)' >/etc/exports
systemctl start nfs-server
if mount -t nfs -o vers=4.2 127.0.0.1:/srv/internal/nfs /mnt/nfs; then
  check_share "NFSv4.2 share" /mnt/nfs /srv/internal/nfs "$link"
  check_stall "NFSv4.2 share" /mnt/nfs /srv/internal/nfs
  if unshare --uts sh -c 'hostname lab-other &&
      mount -t nfs -o vers=4.2 127.0.0.2:/srv/internal/nfs /mnt/nfs-other'; then
    # knfsd holds back a read delegation also while a program on the server writes the file.
    check_openers "NFSv4.2 share" /mnt/nfs /srv/internal/nfs /mnt/nfs-other no-writer unknown
  else
    say "not ok NFSv4.2 share, other openers: cannot mount the share a second time"
  fi
else
  say "not ok NFSv4.2 share: cannot mount"
fi
cat >/etc/samba/smb.conf <<'EOF'
[global]
  server min protocol = SMB3_11
[lab]
  path = /srv/internal/smb
  read only = no
EOF
printf 'lab\nlab\n' | smbpasswd -s -a root >/dev/null
systemctl start smbd
if mount -t cifs -o vers=3.1.1,username=root,password=lab //127.0.0.1/lab /mnt/smb; then
  check_share "SMB 3.1.1 share" /mnt/smb /srv/internal/smb "$link"
  check_stall "SMB 3.1.1 share" /mnt/smb /srv/internal/smb
  # A session of its own, as another machine has. Samba leases for writing too while nobody else
  # has the file open, and sees no program of the server's own: it has no kernel oplocks.
  if mount -t cifs -o vers=3.1.1,username=root,password=lab,nosharesock //127.0.0.1/lab \
    /mnt/smb-other; then
    check_openers "SMB 3.1.1 share" /mnt/smb /srv/internal/smb /mnt/smb-other none none
  else
    say "not ok SMB 3.1.1 share, other openers: cannot mount the share a second time"
  fi
else
  say "not ok SMB 3.1.1 share: cannot mount"
fi
cp /proc/self/mountinfo "$results/mountinfo"
exit "$failed"
