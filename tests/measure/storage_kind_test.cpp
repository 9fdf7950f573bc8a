// Telling external storage and network shares from sysfs and the mount table, over system trees
// laid out in a folder.
#include "measure/posix/storage_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "files.h"
#include "measure/posix/descriptor.h"

namespace measure {
void PrintTo(StorageKind kind, std::ostream* out) {
  *out << (kind == StorageKind::External  ? "External"
           : kind == StorageKind::Network ? "Network"
                                          : "Internal");
}
}  // namespace measure

namespace {

namespace fs = std::filesystem;

// A system tree in lines: "/path = content" is a file, "/path -> /target" a
// relative symbolic link to that place in the tree (which need not exist),
// "/path => /target" a link to the target as written, as /proc's links read,
// "/path # name=value" an empty file with that extended attribute, "/path/" a
// folder.
using Tree = std::vector<std::string>;

void LayOut(const fs::path& root, const Tree& tree) {
  for (const std::string& line : tree) {
    const std::size_t arrow = line.find(" -> ");
    const std::size_t absolute = line.find(" => ");
    const std::size_t equals = line.find(" = ");
    const std::size_t hash = line.find(" # ");
    if (hash != std::string::npos) {
      const fs::path file = root / fs::path(line.substr(0, hash)).relative_path();
      fs::create_directories(file.parent_path());
      support::WriteFile(file, "");
      const std::string attribute = line.substr(hash + 3);
      const std::size_t is = attribute.find('=');
      const std::string value = attribute.substr(is + 1);
      ASSERT_EQ(
          ::setxattr(file.c_str(), attribute.substr(0, is).c_str(), value.data(), value.size(), 0),
          0)
          << file;
    } else if (absolute < equals) {
      const fs::path link = root / fs::path(line.substr(0, absolute)).relative_path();
      fs::create_directories(link.parent_path());
      fs::create_symlink(line.substr(absolute + 4), link);
    } else if (arrow < equals) {
      const fs::path link = fs::path(line.substr(0, arrow)).relative_path();
      const fs::path target = fs::path(line.substr(arrow + 4)).relative_path();
      fs::create_directories(root / link.parent_path());
      fs::create_symlink(target.lexically_relative(link.parent_path()), root / link);
    } else if (equals != std::string::npos) {
      const fs::path file = root / fs::path(line.substr(0, equals)).relative_path();
      fs::create_directories(file.parent_path());
      support::WriteFile(file, line.substr(equals + 3));
    } else {
      fs::create_directories(root / fs::path(line).relative_path());
    }
  }
}

Tree Join(std::initializer_list<Tree> parts) {
  Tree tree;
  for (const Tree& part : parts) tree.insert(tree.end(), part.begin(), part.end());
  return tree;
}

// A block device's folder with its removable-media flag, and its partitions
// (numbered after it) in folders of their own inside it, each listed in
// /sys/dev/block and /sys/class/block as the kernel lists them.
Tree BlockDevice(const std::string& folder, unsigned major, unsigned minor, const char* removable,
                 const std::vector<std::string>& partitions = {}) {
  const std::string name = fs::path(folder).filename().string();
  Tree tree = {
      folder + "/removable = " + removable, folder + "/subsystem -> /sys/class/block",
      "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor) + " -> " + folder,
      "/sys/class/block/" + name + " -> " + folder};
  for (const std::string& partition : partitions) {
    ++minor;
    tree.insert(tree.end(), {folder + "/" + partition + "/partition = " + std::to_string(minor),
                             "/sys/dev/block/" + std::to_string(major) + ":" +
                                 std::to_string(minor) + " -> " + folder + "/" + partition,
                             "/sys/class/block/" + partition + " -> " + folder + "/" + partition});
  }
  return tree;
}

// The mount table of the tree, one mount a line.
Tree Mounts(std::initializer_list<std::string> lines) {
  std::string table;
  for (const std::string& line : lines) table += line + "\n";
  return {"/proc/self/mountinfo = " + table};
}

const std::string kRootMount = "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw";
const std::string kVirtual = "/sys/devices/virtual/block";

// A hard disk on a USB port whose hub does not say whether the port is
// external: sdb (8:16) with sdb1 and sdb2, not removable media; only the bus tells.
const std::string kUsbPort = "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1";
const std::string kUsbDisk = kUsbPort + "/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
Tree UsbDisk() {
  return Join({{"/sys/devices/pci0000:00/0000:00:14.0/subsystem -> /sys/bus/pci",
                "/sys/devices/pci0000:00/0000:00:14.0/usb2/subsystem -> /sys/bus/usb",
                kUsbPort + "/subsystem -> /sys/bus/usb", kUsbPort + "/removable = unknown",
                kUsbPort + "/2-1:1.0/subsystem -> /sys/bus/usb",
                kUsbPort + "/2-1:1.0/host6/target6:0:0/6:0:0:0/subsystem -> /sys/bus/scsi",
                "/dev/sdb1 = ", "/dev/sdb2 = "},
               BlockDevice(kUsbDisk, 8, 16, "0", {"sdb1", "sdb2"})});
}

// A USB stick: sdc (8:32) with removable media, partition sdc1.
const std::string kUsbStick =
    "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc";
Tree UsbStick() {
  return Join(
      {{"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-2/subsystem -> /sys/bus/usb",
        "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-2/removable = removable", "/dev/sdc1 = "},
       BlockDevice(kUsbStick, 8, 32, "1", {"sdc1"})});
}

// A card reader on SATA: sdd (8:48) with removable media, partition sdd1;
// nothing on its path is external but the disk's own flag.
Tree SataCardReader() {
  const std::string port = "/sys/devices/pci0000:00/0000:00:17.0";
  return Join(
      {{port + "/subsystem -> /sys/bus/pci", port + "/removable = fixed",
        port + "/ata3/host2/target2:0:0/2:0:0:0/subsystem -> /sys/bus/scsi"},
       BlockDevice(port + "/ata3/host2/target2:0:0/2:0:0:0/block/sdd", 8, 48, "1", {"sdd1"})});
}

// A card on the mmc bus: mmcblk0 (179:0), not removable media, of the card type given (SD for a
// memory card in a slot, MMC for the eMMC soldered onto a board).
Tree MmcCard(const std::string& type) {
  const std::string host = "/sys/devices/pci0000:00/0000:00:1a.0/mmc_host/mmc0";
  return Join({{host + "/subsystem -> /sys/class/mmc_host",
                host + "/mmc0:aaaa/subsystem -> /sys/bus/mmc", host + "/mmc0:aaaa/type = " + type},
               BlockDevice(host + "/mmc0:aaaa/block/mmcblk0", 179, 0, "0", {"mmcblk0p1"})});
}

// A FireWire disk: sde (8:64) behind an SBP-2 unit.
Tree FireWireDisk() {
  const std::string unit = "/sys/devices/pci0000:00/0000:00:1e.0/0000:04:00.0/fw1/fw1.0";
  return Join({{unit + "/subsystem -> /sys/bus/firewire",
                unit + "/host8/target8:0:0/8:0:0:0/subsystem -> /sys/bus/scsi"},
               BlockDevice(unit + "/host8/target8:0:0/8:0:0:0/block/sde", 8, 64, "0", {"sde1"})});
}

// An NVMe disk behind a Thunderbolt tunnel: only the PCI device the kernel
// marks removable tells.
const std::string kThunderboltController =
    "/sys/devices/pci0000:00/0000:00:1c.4/0000:05:00.0/0000:06:01.0/0000:3a:00.0/nvme/nvme1";
Tree ThunderboltController() {
  const std::string device = fs::path(kThunderboltController).parent_path().parent_path();
  return {device + "/subsystem -> /sys/bus/pci", device + "/removable = removable",
          kThunderboltController + "/subsystem -> /sys/class/nvme"};
}
Tree ThunderboltDisk() {
  return Join({ThunderboltController(),
               BlockDevice(kThunderboltController + "/nvme1n1", 259, 3, "0", {"nvme1n1p1"})});
}

// The same disk under native NVMe multipath: the disk the system mounts sits
// in its NVMe subsystem among the virtual devices, and links each of its
// paths, one a controller, in multipath/.
Tree ThunderboltMultipathDisk() {
  const std::string subsystem = "/sys/devices/virtual/nvme-subsystem/nvme-subsys1";
  const std::string path = kThunderboltController + "/nvme1c1n1";
  return Join({ThunderboltController(),
               {subsystem + "/subsystem -> /sys/class/nvme-subsystem",
                subsystem + "/nvme1 -> " + kThunderboltController, path + "/removable = 0",
                path + "/subsystem -> /sys/class/block",
                subsystem + "/nvme1n1/multipath/nvme1c1n1 -> " + path},
               BlockDevice(subsystem + "/nvme1n1", 259, 3, "0", {"nvme1n1p1"})});
}

// The machine's own NVMe disk: nvme0n1 (259:0) with nvme0n1p1 and nvme0n1p2.
const std::string kInternalNvme =
    "/sys/devices/pci0000:00/0000:00:1d.0/0000:02:00.0/nvme/nvme0/nvme0n1";
Tree InternalNvme() {
  return Join({{"/sys/devices/pci0000:00/0000:00:1d.0/0000:02:00.0/subsystem -> /sys/bus/pci",
                "/sys/devices/pci0000:00/0000:00:1d.0/0000:02:00.0/removable = fixed",
                "/sys/devices/pci0000:00/0000:00:1d.0/0000:02:00.0/nvme/nvme0/subsystem -> "
                "/sys/class/nvme"},
               BlockDevice(kInternalNvme, 259, 0, "0", {"nvme0n1p1", "nvme0n1p2"})});
}

// A virtual machine's disk: vda (254:0) on the virtio bus.
Tree VirtioDisk() {
  const std::string device = "/sys/devices/pci0000:00/0000:00:02.0";
  return Join({{device + "/subsystem -> /sys/bus/pci",
                device + "/virtio1/subsystem -> /sys/bus/virtio", "/dev/vda = "},
               BlockDevice(device + "/virtio1/block/vda", 254, 0, "0")});
}

// A device-mapper or md device built on the given devices' folders.
Tree StackedDevice(const std::string& name, unsigned major, unsigned minor,
                   const std::vector<std::string>& slaves) {
  Tree tree = BlockDevice(kVirtual + "/" + name, major, minor, "0");
  for (const std::string& slave : slaves) {
    tree.push_back(kVirtual + "/" + name + "/slaves/" + fs::path(slave).filename().string() +
                   " -> " + slave);
  }
  return tree;
}

// A loop device over the file at the path, read through the page cache or with direct I/O.
Tree LoopDevice(unsigned minor, const std::string& backingFile, const char* directIo = "0") {
  const std::string folder = kVirtual + "/loop" + std::to_string(minor);
  return Join({BlockDevice(folder, 7, minor, "0"),
               {folder + "/loop/backing_file = " + backingFile + "\n",
                folder + "/loop/dio = " + directIo + "\n"}});
}

const std::string kUsbDiskMount = "41 27 8:17 / /media/usb rw - ext4 /dev/sdb1 rw";

// A mergerfs pool /pool of /srv/b1 on the internal disk and /media/usb/b2 on the USB disk, the
// branches told whole by its control file, shortened in its source.
Tree MergerfsPool() {
  return Join(
      {{"/srv/b1/film.mkv = film", "/media/usb/b2/song.flac = flac",
        "/pool/.mergerfs # user.mergerfs.branches=/srv/b1=RW:/media/usb/b2=RW"},
       Mounts({kRootMount, kUsbDiskMount, "61 27 0:81 / /pool rw - fuse.mergerfs 1:2 rw"})});
}

// The members of a btrfs as sysfs lists them under its id.
Tree BtrfsMembers(const std::string& id, const std::vector<std::string>& members) {
  Tree tree;
  for (const std::string& member : members) {
    tree.push_back("/sys/fs/btrfs/" + id + "/devices/" + fs::path(member).filename().string() +
                   " -> " + member);
  }
  return tree;
}

// An overlay on /merged over a lower layer on the USB disk and an internal upper layer, each
// holding a file named new.bin.
Tree LowerOnUsb() {
  return Join({UsbDisk(),
               VirtioDisk(),
               {"/media/usb/lower/song.flac = flac", "/media/usb/lower/new.bin = older",
                "/var/upper/new.bin = ", "/var/work/"},
               Mounts({kRootMount, kUsbDiskMount,
                       "80 27 0:95 / /merged rw - overlay overlay "
                       "rw,lowerdir=/media/usb/lower,upperdir=/var/upper,workdir=/var/work"})});
}

// A FUSE daemon's process: its arguments, and the files it holds open, /dev/fuse among them.
Tree Daemon(const std::string& pid, const std::vector<std::string>& arguments,
            const std::vector<std::string>& openFiles) {
  std::string line;
  for (const std::string& argument : arguments) line += argument + '\0';
  Tree tree = {"/proc/" + pid + "/cmdline = " + line, "/proc/" + pid + "/fd/3 => /dev/fuse"};
  for (std::size_t fd = 0; fd < openFiles.size(); ++fd) {
    tree.push_back("/proc/" + pid + "/fd/" + std::to_string(fd + 4) + " => " + openFiles[fd]);
  }
  return tree;
}

// squashfuse serving an image on the USB disk at /mnt/sq, and a daemon of another mount beside it.
const std::string kSquashfuseMount =
    "62 27 0:82 / /mnt/sq ro - fuse.squashfuse squashfuse ro,user_id=0";
Tree Squashfuse() {
  return Join({UsbDisk(),
               VirtioDisk(),
               {"/media/usb/s.sqfs = hsqs", "/var/log/x.log = "},
               Daemon("321", {"squashfuse", "/media/usb/s.sqfs", "/mnt/sq"}, {"/media/usb/s.sqfs"}),
               Daemon("400", {"otherfs", "/var/log/x.log", "/mnt/other"}, {"/var/log/x.log"})});
}

// A container's root as Docker mounts it: layers the container cannot see.
const std::string kDockerRoot =
    "90 1 0:100 / / rw - overlay overlay rw,lowerdir=/var/lib/docker/overlay2/l/A:"
    "/var/lib/docker/overlay2/l/B,upperdir=/var/lib/docker/overlay2/x/diff,"
    "workdir=/var/lib/docker/overlay2/x/work";

using measure::StorageKind;

struct Case {
  const char* name;
  Tree tree;
  std::uint64_t mountId;  // 0: the kernel gave none
  dev_t device;
  StorageKind kind;
  std::vector<std::string> cacheHolders = {};  // within the tree
  // The file's path as the mount table shows it, and the file in the tree whose size and time it
  // has, as an overlay, a mirror or a pool shows the file beneath.
  std::string path = {};
  std::string seenAs = {};
  // The folders beneath a FUSE mirror or pool that hold the name, within the tree.
  std::vector<std::string> nameHolders = {};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The name a case runs under: its words joined by underscores.
template <class Layout>
std::string TestName(const testing::TestParamInfo<Layout>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (name.ends_with('_')) name.pop_back();
  return name;
}

// The storage the walk tells for a case's file in its tree laid out under root: the file's size
// and time those of the file it is seen as beneath, where the case names one.
template <class Layout>
measure::Storage StorageInTree(const fs::path& root, const Layout& c) {
  LayOut(root, c.tree);
  measure::StoredFile file{c.mountId, c.device, c.path};
  if (!c.seenAs.empty()) {
    struct stat status {};
    EXPECT_EQ(::lstat((root / fs::path(c.seenAs).relative_path()).c_str(), &status), 0);
    file.size = status.st_size;
    file.modified = status.st_mtim;
  }
  return measure::StorageOf(file, root.string());
}

class StorageTable : public testing::TestWithParam<Case> {};

const Case kCases[] = {
    {"a USB stick's partition", UsbStick(), 0, makedev(8, 33), StorageKind::External},
    {"a removable-media disk's partition on SATA", SataCardReader(), 0, makedev(8, 49),
     StorageKind::External},
    {"an SD card's partition", MmcCard("SD"), 0, makedev(179, 1), StorageKind::External},
    {"an SDIO card's", MmcCard("SDIO"), 0, makedev(179, 1), StorageKind::External},
    {"eMMC's partition", MmcCard("MMC"), 0, makedev(179, 1), StorageKind::Internal},
    {"a FireWire disk's partition", FireWireDisk(), 0, makedev(8, 65), StorageKind::External},
    {"a Thunderbolt NVMe disk's partition", ThunderboltDisk(), 0, makedev(259, 4),
     StorageKind::External},
    {"a Thunderbolt NVMe disk's partition under native multipath", ThunderboltMultipathDisk(), 0,
     makedev(259, 4), StorageKind::External},
    {"LUKS over a USB disk's partition",
     Join({UsbDisk(), StackedDevice("dm-0", 253, 0, {kUsbDisk + "/sdb1"})}), 0, makedev(253, 0),
     StorageKind::External},
    {"LVM over a whole USB disk", Join({UsbDisk(), StackedDevice("dm-1", 253, 1, {kUsbDisk})}), 0,
     makedev(253, 1), StorageKind::External},
    {"md over a USB disk and an internal disk",
     Join({UsbDisk(), InternalNvme(),
           StackedDevice("md0", 9, 0, {kInternalNvme + "/nvme0n1p2", kUsbDisk + "/sdb1"})}),
     0, makedev(9, 0), StorageKind::External},
    // The table holds the mount that another hides on the same point, and a
    // mount point that begins with the backing file's name.
    {"a loop device over a file on a USB disk",
     Join({UsbDisk(), VirtioDisk(), LoopDevice(0, "/media/usb disk/images/disk.img"),
           Mounts({kRootMount, "40 27 254:0 /media /media/usb\\040disk rw - ext4 /dev/vda rw",
                   "41 27 8:17 / /media/usb\\040disk rw - ext4 /dev/sdb1 rw",
                   "42 41 254:0 /x /media/usb\\040disk/images/disk rw - ext4 /dev/vda rw",
                   "43 27 7:0 / /mnt/image rw - ext4 /dev/loop0 rw"})}),
     43,
     makedev(7, 0),
     StorageKind::External,
     {"/media/usb disk/images/disk.img"}},
    {"a loop device with direct I/O over a file on a USB disk",
     Join({UsbDisk(), VirtioDisk(), LoopDevice(2, "/media/usb/disk.img", "1"),
           Mounts({kRootMount, kUsbDiskMount})}),
     0, makedev(7, 2), StorageKind::External},
    {"a loop device over a deleted file that was bound from a USB disk",
     Join({UsbDisk(), VirtioDisk(), LoopDevice(1, "/srv/disk.img (deleted)"),
           Mounts({kRootMount, "40 27 8:17 /disk.img /srv/disk.img rw - ext4 /dev/sdb1 rw"})}),
     0, makedev(7, 1), StorageKind::External},
    // What a loop device's backing file lies on counts for its devices only.
    {"a loop device over a file on an NFS share",
     Join({VirtioDisk(), LoopDevice(3, "/net/disk.img", "1"),
           Mounts({kRootMount, "40 27 0:60 / /net rw - nfs4 server:/export rw",
                   "43 27 7:3 / /mnt/image rw - ext4 /dev/loop3 rw"})}),
     43, makedev(7, 3), StorageKind::Internal},
    // A file on btrfs carries its subvolume's anonymous number, never the
    // one the mount table shows: only the mount id finds its line.
    {"a btrfs subvolume on a USB disk",
     Join({UsbDisk(), VirtioDisk(),
           Mounts({kRootMount, "40 27 0:45 / /media/disk rw - ext4 /dev/vda rw",
                   "41 27 0:45 /home /media/backup rw - btrfs /dev/sdb2 rw"})}),
     41, makedev(0, 46), StorageKind::External},
    {"a btrfs subvolume where the kernel gives no mount id",
     Join({UsbDisk(), Mounts({kRootMount, "41 27 0:45 / /media/backup rw - btrfs /dev/sdb2 rw"})}),
     0, makedev(0, 46), StorageKind::Internal},
    {"ntfs-3g on a USB stick, mounted by label",
     Join({UsbStick(),
           {"/dev/disk/by-label/My Disk -> /dev/sdc1"},
           Mounts({kRootMount,
                   "40 27 8:33 / /media/My\\040Disk rw - fuseblk /dev/disk/by-label/My\\040Disk "
                   "rw,user_id=0"})}),
     40,
     makedev(8, 33),
     StorageKind::External,
     {"/dev/sdc1"}},
    {"exFAT through FUSE on a USB stick, where the kernel gives no mount id",
     Join(
         {UsbStick(), Mounts({kRootMount, "40 27 8:33 / /media/stick rw - fuseblk /dev/sdc1 rw"})}),
     0,
     makedev(8, 33),
     StorageKind::External,
     {"/dev/sdc1"}},
    {"ext4 through fuse2fs on a USB stick",
     Join({UsbStick(), Mounts({kRootMount,
                               "40 27 0:64 / /media/stick rw,nosuid,nodev - "
                               "fuse.ext4 /dev/sdc1 rw,user_id=0,group_id=0"})}),
     40,
     makedev(0, 64),
     StorageKind::External,
     {"/dev/sdc1"}},
    // A live system's persistence: the changes go to a folder on the stick.
    {"an overlay whose upper layer lies on a USB disk",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/usr/share/", "/opt/", "/media/usb/up,per/"},
           Mounts({kRootMount, kUsbDiskMount,
                   "50 27 0:70 / /merged rw - overlay overlay "
                   "rw,lowerdir=/usr/share:/opt,upperdir=/media/usb/up\\054per,"
                   "workdir=/media/usb/work"})}),
     50, makedev(0, 70), StorageKind::External},
    {"an overlay whose upper layer lies on a USB disk through a link",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/usr/share/", "/media/usb/up/", "/home/stick -> /media/usb"},
           Mounts({kRootMount, kUsbDiskMount,
                   "50 27 0:70 / /merged rw - overlay overlay "
                   "rw,lowerdir=/usr/share,upperdir=/home/stick/up,workdir=/home/stick/work"})}),
     50, makedev(0, 70), StorageKind::External},
    {"an overlay whose upper layer lies on a USB disk mounted on a name with a colon",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/usr/share/", "/media/us:b/up/"},
           Mounts({kRootMount, "41 27 8:17 / /media/us:b rw - ext4 /dev/sdb1 rw",
                   "50 27 0:70 / /merged rw - overlay overlay "
                   "rw,lowerdir=/usr/share,upperdir=/media/us:b/up,workdir=/media/us:b/work"})}),
     50, makedev(0, 70), StorageKind::External},
    {"an overlay mounted from an empty source, its upper layer on a USB disk",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/usr/share/", "/media/usb/up/"},
           Mounts({kRootMount, kUsbDiskMount,
                   "50 27 0:70 / /merged rw - overlay  "
                   "rw,lowerdir=/usr/share,upperdir=/media/usb/up,workdir=/media/usb/work"})}),
     50, makedev(0, 70), StorageKind::External},
    // Relative layers were taken from the folder the mounting program was in.
    {"an overlay whose layers cannot be found",
     Join({VirtioDisk(),
           {"/usr/share/", "/run/upper/"},
           Mounts({kRootMount,
                   "50 27 0:70 / /merged rw - overlay overlay "
                   "rw,lowerdir=share,upperdir=upper,workdir=work"})}),
     50, makedev(0, 70), StorageKind::External},
    {"an overlay over internal layers",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/usr/share/", "/run/upper/"},
           Mounts({kRootMount, kUsbDiskMount, "45 27 0:33 / /run rw - tmpfs tmpfs rw",
                   "50 27 0:70 / /merged rw - overlay overlay "
                   "rw,lowerdir=/usr/share,upperdir=/run/upper,workdir=/run/work"})}),
     50, makedev(0, 70), StorageKind::Internal},
    // FUSE mirrors and pools lead to their folders, and to the file itself where it is found.
    {"a FUSE mirror of a folder on a USB disk",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/media/usb/photos/"},
           Mounts({kRootMount, kUsbDiskMount,
                   "60 27 0:80 / /mnt/mirror rw - fuse /media/usb/photos rw,user_id=0"})}),
     60,
     makedev(0, 80),
     StorageKind::External,
     {"/media/usb/photos"},
     "",
     "",
     {"/media/usb/photos"}},
    {"a file in a FUSE mirror of a USB disk's folder, bound elsewhere",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/media/usb/photos/2026/a.jpg = jpeg"},
           Mounts({kRootMount, kUsbDiskMount,
                   "60 27 0:80 /2026 /mnt/year rw - fuse /media/usb/photos rw,user_id=0"})}),
     60,
     makedev(0, 80),
     StorageKind::External,
     {"/media/usb/photos/2026/a.jpg"},
     "/mnt/year/a.jpg",
     "/media/usb/photos/2026/a.jpg",
     {"/media/usb/photos/2026"}},
    {"a mergerfs pool with a branch on a USB disk",
     Join({UsbDisk(), VirtioDisk(), MergerfsPool()}),
     61,
     makedev(0, 81),
     StorageKind::External,
     {"/srv/b1", "/media/usb/b2"},
     "",
     "",
     {"/srv/b1", "/media/usb/b2"}},
    {"a file in a mergerfs pool, on the branch on an internal disk",
     Join({UsbDisk(), VirtioDisk(), MergerfsPool()}),
     61,
     makedev(0, 81),
     StorageKind::Internal,
     {},
     "/pool/film.mkv",
     "/srv/b1/film.mkv"},
    {"a file in a mergerfs pool, on the branch on a USB disk",
     Join({UsbDisk(), VirtioDisk(), MergerfsPool()}),
     61,
     makedev(0, 81),
     StorageKind::External,
     {"/media/usb/b2/song.flac"},
     "/pool/song.flac",
     "/media/usb/b2/song.flac",
     {"/media/usb/b2"}},
    {"a mergerfs pool that does not tell its branches",
     Join({VirtioDisk(),
           {"/srv/b1/", "/srv/b2/"},
           Mounts({kRootMount, "61 27 0:81 / /pool rw - fuse.mergerfs 1:2 rw"})}),
     61, makedev(0, 81), StorageKind::External},
    // A FUSE daemon serving an image keeps the image's pages in the cache of the disk beneath.
    {"NTFS through ntfs-3g in a disk image on a USB disk",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/media/usb/ntfs.img = ntfs"},
           Mounts({kRootMount, kUsbDiskMount,
                   "62 27 0:82 / /mnt/ntfs rw - fuse /media/usb/ntfs.img rw"})}),
     62,
     makedev(0, 82),
     StorageKind::External,
     {"/media/usb/ntfs.img"}},
    {"ext4 through fuse2fs in a disk image on an internal disk",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/var/images/disk.img = ext4"},
           Mounts({kRootMount, kUsbDiskMount,
                   "62 27 0:82 / /mnt/disk rw - fuse.ext4 /var/images/disk.img rw"})}),
     62, makedev(0, 82), StorageKind::Internal},
    {"ext4 through fuse2fs in an image named relative to where it was mounted",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/media/usb/disk.img = ext4", "/disk.img = ext4"},
           Mounts(
               {kRootMount, kUsbDiskMount, "63 27 0:83 / /mnt/disk rw - fuse.ext4 disk.img rw"})}),
     63, makedev(0, 83), StorageKind::External},
    // The image a daemon serves where the mount table does not name it, found among its open files.
    {"squashfs through squashfuse, its image on a USB disk found by its daemon",
     Join({Squashfuse(), Mounts({kRootMount, kUsbDiskMount, kSquashfuseMount})}),
     62,
     makedev(0, 82),
     StorageKind::External,
     {"/media/usb/s.sqfs"}},
    {"squashfs through squashfuse where two daemons were given its mount point",
     Join({Squashfuse(),
           Daemon("500", {"squashfuse", "/var/other.sqfs", "/mnt/sq"}, {"/var/other.sqfs"}),
           {"/var/other.sqfs = hsqs"},
           Mounts({kRootMount, kUsbDiskMount, kSquashfuseMount})}),
     62, makedev(0, 82), StorageKind::External},
    {"ext4 through fuse2fs in an image named relative, on an internal disk, found by its daemon",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/var/images/e.img = ext4", "/media/usb/e.img = ext4"},
           Daemon("321", {"fuse2fs", "e.img", "disk"}, {"/var/images/e.img"}),
           Mounts({kRootMount, kUsbDiskMount, "63 27 0:83 / /mnt/disk rw - fuse.ext4 e.img rw"})}),
     63, makedev(0, 83), StorageKind::Internal},
    // A daemon reading a device node keeps its cache, however the file system is reached.
    {"NTFS through ntfs-3g on a USB stick, mirrored by bindfs",
     Join({UsbStick(),
           VirtioDisk(),
           {"/media/ntfs/photos/"},
           Mounts({kRootMount, "40 27 8:33 / /media/ntfs rw - fuseblk /dev/sdc1 rw,user_id=0",
                   "60 27 0:80 / /mnt/mirror rw - fuse.bindfs /media/ntfs/photos rw"})}),
     60,
     makedev(0, 80),
     StorageKind::External,
     {"/dev/sdc1", "/media/ntfs/photos"},
     "",
     "",
     {"/media/ntfs/photos"}},
    {"a FUSE file system that names nothing it is served from",
     Join({VirtioDisk(), Mounts({kRootMount, "64 27 0:84 / /mnt/x rw - fuse.somefs somefs rw"})}),
     64, makedev(0, 84), StorageKind::External},
    // One btrfs over several devices: the mount table names one of them.
    {"btrfs mounted by its internal member, mirrored onto a USB stick",
     Join({UsbStick(),
           InternalNvme(),
           BtrfsMembers("0a1b", {kInternalNvme + "/nvme0n1p2", kUsbStick + "/sdc1"}),
           {"/dev/nvme0n1p2 = "},
           Mounts({kRootMount, "70 27 0:90 / /data rw - btrfs /dev/nvme0n1p2 rw"})}),
     70, makedev(0, 91), StorageKind::External},
    {"btrfs over two internal members, another btrfs on a USB stick",
     Join({UsbStick(),
           InternalNvme(),
           BtrfsMembers("0a1b", {kInternalNvme + "/nvme0n1p1", kInternalNvme + "/nvme0n1p2"}),
           BtrfsMembers("ffff", {kUsbStick + "/sdc1"}),
           {"/dev/nvme0n1p2 = "},
           Mounts({kRootMount, "70 27 0:90 / /data rw - btrfs /dev/nvme0n1p2 rw"})}),
     70, makedev(0, 91), StorageKind::Internal},
    // An overlay's file lies in the first layer that holds it, the upper one first.
    {"a file written to an overlay's internal upper layer over a USB disk",
     LowerOnUsb(),
     80,
     makedev(0, 95),
     StorageKind::Internal,
     {},
     "/merged/new.bin",
     "/var/upper/new.bin"},
    {"a file read from an overlay's lower layer on a USB disk",
     LowerOnUsb(),
     80,
     makedev(0, 95),
     StorageKind::External,
     {"/media/usb/lower/song.flac"},
     "/merged/song.flac",
     "/media/usb/lower/song.flac"},
    // A container sees neither its root's layers nor the host's mounts, but for the files the
    // engine binds in from where the layers lie.
    {"a container's root, its layers and files on the host's internal disk",
     Join({VirtioDisk(), Mounts({kDockerRoot,
                                 "91 90 254:0 /var/lib/docker/containers/c/hostname "
                                 "/etc/hostname rw - ext4 /dev/vda rw",
                                 "92 90 254:0 /var/lib/docker/containers/c/hosts /etc/hosts "
                                 "rw - ext4 /dev/vda rw"})}),
     90,
     makedev(0, 100),
     StorageKind::Internal,
     {},
     "/usr/bin/env"},
    {"a container's root on a host's USB disk",
     Join({UsbDisk(), Mounts({kDockerRoot,
                              "91 90 8:17 /docker/containers/c/hostname "
                              "/etc/hostname rw - ext4 /dev/sdb1 rw"})}),
     90, makedev(0, 100), StorageKind::External},
    {"a container's root whose files are bound from memory",
     Join({VirtioDisk(), Mounts({kDockerRoot,
                                 "91 90 0:50 /containers/c/userdata/hostname "
                                 "/etc/hostname rw - tmpfs tmpfs rw"})}),
     90, makedev(0, 100), StorageKind::External},
    {"a rootless container's fuse-overlayfs root on the host's internal disk",
     Join({VirtioDisk(),
           Mounts({"90 1 0:100 / / rw - fuse.fuse-overlayfs fuse-overlayfs rw,user_id=0",
                   "91 90 254:0 /home/u/.local/share/containers/c/userdata/hosts /etc/hosts rw "
                   "- ext4 /dev/vda rw"})}),
     90, makedev(0, 100), StorageKind::Internal},
    // Disks reached over a network, where the kernel files them.
    {"an iSCSI disk's partition",
     BlockDevice("/sys/devices/platform/host3/session1/target3:0:0/3:0:0:0/block/sdf", 8, 80, "0",
                 {"sdf1"}),
     0, makedev(8, 81), StorageKind::External},
    {"a Fibre Channel disk",
     BlockDevice("/sys/devices/pci0000:00/0000:00:03.0/host5/rport-5:0-0/target5:0:0/"
                 "5:0:0:0/block/sdg",
                 8, 96, "0"),
     0, makedev(8, 96), StorageKind::External},
    {"an NVMe namespace over TCP under native multipath",
     Join({{"/sys/devices/virtual/nvme-subsystem/nvme-subsys2/nvme2n1/multipath/nvme2c2n1 -> "
            "/sys/devices/virtual/nvme-fabrics/ctl/nvme2/nvme2c2n1",
            "/sys/devices/virtual/nvme-fabrics/ctl/nvme2/nvme2c2n1/removable = 0"},
           BlockDevice("/sys/devices/virtual/nvme-subsystem/nvme-subsys2/nvme2n1", 259, 7, "0")}),
     0, makedev(259, 7), StorageKind::External},
    // Kernels before 6.15 link the subsystem's controllers, not the disk's paths.
    {"an NVMe namespace over TCP under native multipath, its controller linked by the subsystem",
     Join({{"/sys/devices/virtual/nvme-subsystem/nvme-subsys2/nvme2 -> "
            "/sys/devices/virtual/nvme-fabrics/ctl/nvme2",
            "/sys/devices/virtual/nvme-subsystem/nvme-subsys2/nvme2n1/queue/",
            "/sys/devices/virtual/nvme-fabrics/ctl/nvme2/nvme2c2n1/removable = 0"},
           BlockDevice("/sys/devices/virtual/nvme-subsystem/nvme-subsys2/nvme2n1", 259, 7, "0")}),
     0, makedev(259, 7), StorageKind::External},
    {"a network block device", BlockDevice(kVirtual + "/nbd0", 43, 0, "0"), 0, makedev(43, 0),
     StorageKind::External},
    {"a Ceph RBD image's partition", BlockDevice(kVirtual + "/rbd0", 252, 0, "0", {"rbd0p1"}), 0,
     makedev(252, 1), StorageKind::External},
    {"an NVMe disk in a PCI slot whose name begins like a session",
     BlockDevice("/sys/devices/pci0000:00/0000:00:1d.0/session/nvme/nvme3/nvme3n1", 259, 9, "0"), 0,
     makedev(259, 9), StorageKind::Internal},
    {"an internal NVMe disk's partition", InternalNvme(), 0, makedev(259, 2),
     StorageKind::Internal},
    {"a virtio disk", VirtioDisk(), 0, makedev(254, 0), StorageKind::Internal},
    {"NFS",
     Join({VirtioDisk(), Mounts({kRootMount, "40 27 0:60 / /net rw - nfs4 server:/export rw"})}),
     40, makedev(0, 60), StorageKind::Network},
    {"SMB, found by its device number",
     Join({VirtioDisk(), Mounts({kRootMount, "40 27 0:61 / /smb rw - cifs //server/share rw"})}), 0,
     makedev(0, 61), StorageKind::Network},
    {"sshfs",
     Join({VirtioDisk(),
           Mounts({kRootMount, "40 27 0:63 / /mnt rw - fuse.sshfs user@host:/home rw"})}),
     40, makedev(0, 63), StorageKind::Network},
    {"an SMB share a GNOME desktop opened, through GVfs's FUSE bridge",
     Join({VirtioDisk(), Mounts({kRootMount,
                                 "40 27 0:65 / /run/user/1000/gvfs rw - "
                                 "fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000"})}),
     40, makedev(0, 65), StorageKind::Network},
    {"a share a KDE desktop opened, through KIO FUSE",
     Join({VirtioDisk(), Mounts({kRootMount,
                                 "40 27 0:66 / /run/user/1000/kio-fuse-x rw - "
                                 "fuse.kio-fuse kio-fuse rw,user_id=1000"})}),
     40, makedev(0, 66), StorageKind::Network},
    {"a FUSE mirror of a folder named like a USB disk's partition",
     Join({UsbDisk(),
           {"/home/sdb1/"},
           Mounts({kRootMount, "40 27 0:62 / /mnt rw - fuse.bindfs /home/sdb1 rw"})}),
     40, makedev(0, 62), StorageKind::Internal},
    {"a tree without /sys",
     Join({{"/dev/sdb1 = "}, Mounts({kRootMount, "40 27 8:17 / /media rw - ext4 /dev/sdb1 rw"})}),
     40, makedev(8, 17), StorageKind::Internal},
    {"an empty tree", {}, 40, makedev(8, 17), StorageKind::Internal},
    {"a chain of devices that loops",
     Join({StackedDevice("dm-3", 253, 3, {kVirtual + "/dm-4"}),
           StackedDevice("dm-4", 253, 4, {kVirtual + "/dm-3"})}),
     0, makedev(253, 3), StorageKind::Internal},
    {"an overlay that names itself as its layer",
     Join({{"/up/"},
           Mounts({"50 27 0:70 / / rw - overlay overlay "
                   "rw,lowerdir=/,upperdir=/up,workdir=/work"})}),
     50, makedev(0, 70), StorageKind::Internal},
};

INSTANTIATE_TEST_SUITE_P(Layouts, StorageTable, testing::ValuesIn(kCases), TestName<Case>);

TEST_P(StorageTable, TellsTheStorageFromTheSystemTree) {
  const Case& c = GetParam();
  const support::ScratchFolder root("luminaka-storage");
  const measure::Storage storage = StorageInTree(root.path(), c);
  EXPECT_EQ(storage.kind, c.kind);
  std::vector<std::string> cacheHolders;
  for (const std::string& holder : c.cacheHolders) {
    cacheHolders.push_back((root.path() / fs::path(holder).relative_path()).string());
  }
  EXPECT_EQ(storage.cacheHolders, cacheHolders);
  std::vector<std::string> nameHolders;
  for (const std::string& holder : c.nameHolders) {
    nameHolders.push_back((root.path() / fs::path(holder).relative_path()).string());
  }
  EXPECT_EQ(storage.nameHolders, nameHolders);
}

// The real sysfs and mount table, for the file system of the temporary folder.
TEST(StorageKind, TheTemporaryFolderIsOnInternalStorage) {
  const measure::Descriptor folder(::open(fs::temp_directory_path().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(folder.get(), 0);
  EXPECT_EQ(measure::StorageOfFile(folder.get(), measure::RealSystemCalls()).kind,
            StorageKind::Internal);
}

// A file on the mount its folder was told for takes the folder's storage, but where the folder was
// told by one layer (it may hold only the folder) or by every layer (none holds a folder as it
// holds a file): a file beneath an overlay, a mirror or a pool is found in its own layer.
TEST(StorageKind, AFileTakesItsFoldersStorageOnlyWhereNoLayerTold) {
  const measure::Descriptor folder(::open(fs::temp_directory_path().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(folder.get(), 0);
  struct statx status {};
  ASSERT_EQ(::statx(folder.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &status), 0);
  const struct {
    const char* name;
    bool byLayer;
    bool everyLayer;
    bool taken;
  } cases[] = {
      {"told for the mount", false, false, true},
      {"told by its layer", true, false, false},
      {"told by every layer", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    measure::Storage known;
    known.kind = StorageKind::External;
    known.mountId = status.stx_mnt_id;
    known.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    known.byLayer = c.byLayer;
    known.everyLayer = c.everyLayer;
    const measure::Storage told =
        measure::StorageOfFile(folder.get(), measure::RealSystemCalls(), "/", &known);
    EXPECT_EQ(told.kind == StorageKind::External, c.taken);
  }
}

// The walk as --explain prints it: each mount, layer and device, why a device is external, what a
// copy drops and syncs, and the decision; paths within the tree.
struct WalkCase {
  const char* name;
  Tree tree;
  std::uint64_t mountId;
  dev_t device;
  std::string path;
  std::string seenAs;
  std::string walk;
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class StorageWalk : public testing::TestWithParam<WalkCase> {};

const WalkCase kWalks[] = {
    {"a FUSE mirror of a USB disk's folder",
     Join({UsbDisk(),
           VirtioDisk(),
           {"/media/usb/photos/"},
           Mounts({kRootMount, kUsbDiskMount,
                   "60 27 0:80 / /mnt/mirror rw - fuse /media/usb/photos rw,user_id=0"})}),
     60, makedev(0, 80), "", "",
     "mount 60 on /mnt/mirror: fuse from /media/usb/photos, device 0:80\n"
     "  a mirror of a folder\n"
     "  layer /media/usb/photos\n"
     "    mount 41 on /media/usb: ext4 from /dev/sdb1, device 8:17\n"
     "      block device sdb1\n"
     "device sdb1: external, on the bus of 2-1:1.0\n"
     "device sdb: external, on the bus of 2-1:1.0\n"
     "cache to drop and sync: /media/usb/photos\n"
     "folder to sync: /media/usb/photos\n"
     "decision: external: a copy onto it is written through to the device, a copy from it reads "
     "the device, the caches above dropped\n"},
    {"a file in a pool, on the branch on a USB disk",
     Join({UsbDisk(), VirtioDisk(), MergerfsPool()}), 61, makedev(0, 81), "/pool/song.flac",
     "/media/usb/b2/song.flac",
     "mount 61 on /pool: fuse.mergerfs from 1:2, device 0:81\n"
     "  a pool of branches\n"
     "  the file itself: /media/usb/b2/song.flac\n"
     "    mount 41 on /media/usb: ext4 from /dev/sdb1, device 8:17\n"
     "      block device sdb1\n"
     "device sdb1: external, on the bus of 2-1:1.0\n"
     "device sdb: external, on the bus of 2-1:1.0\n"
     "cache to drop and sync: /media/usb/b2/song.flac\n"
     "folder to sync: /media/usb/b2\n"
     "decision: external: a copy onto it is written through to the device, a copy from it reads "
     "the device, the caches above dropped\n"},
    {"an image squashfuse serves",
     Join({Squashfuse(), Mounts({kRootMount, kUsbDiskMount, kSquashfuseMount})}), 62,
     makedev(0, 82), "", "",
     "mount 62 on /mnt/sq: fuse.squashfuse from squashfuse, device 0:82\n"
     "  the image its daemon (process 321) holds open\n"
     "  a disk image: /media/usb/s.sqfs\n"
     "    mount 41 on /media/usb: ext4 from /dev/sdb1, device 8:17\n"
     "      block device sdb1\n"
     "device sdb1: external, on the bus of 2-1:1.0\n"
     "device sdb: external, on the bus of 2-1:1.0\n"
     "cache to drop and sync: /media/usb/s.sqfs\n"
     "decision: external: a copy onto it is written through to the device, a copy from it reads "
     "the device, the caches above dropped\n"},
    {"btrfs over an internal member and a USB stick",
     Join({UsbStick(),
           InternalNvme(),
           BtrfsMembers("0a1b", {kInternalNvme + "/nvme0n1p2", kUsbStick + "/sdc1"}),
           {"/dev/nvme0n1p2 = "},
           Mounts({kRootMount, "70 27 0:90 / /data rw - btrfs /dev/nvme0n1p2 rw"})}),
     70, makedev(0, 91), "", "",
     "mount 70 on /data: btrfs from /dev/nvme0n1p2, device 0:90\n"
     "  device node nvme0n1p2\n"
     "  btrfs member nvme0n1p2\n"
     "  btrfs member sdc1\n"
     "device sdc1: external, behind an external port at 2-2\n"
     "device sdc: external, removable media\n"
     "device nvme0n1p2: internal\n"
     "device nvme0n1: internal\n"
     "decision: external: a copy onto it is written through to the device, a copy from it reads "
     "the device, the caches above dropped\n"},
    {"a file in an overlay's internal upper layer", LowerOnUsb(), 80, makedev(0, 95),
     "/merged/new.bin", "/var/upper/new.bin",
     "mount 80 on /merged: overlay from overlay, device 0:95\n"
     "  the file itself: /var/upper/new.bin\n"
     "    mount 27 on /: ext4 from /dev/vda, device 254:0\n"
     "      block device vda\n"
     "device vda: internal\n"
     "decision: internal: a copy onto it goes into the page cache, a copy from it reads what the "
     "cache holds\n"},
    {"a container's root on a host's USB disk",
     Join({UsbDisk(), Mounts({kDockerRoot,
                              "91 90 8:17 /docker/containers/c/hostname "
                              "/etc/hostname rw - ext4 /dev/sdb1 rw"})}),
     90, makedev(0, 100), "", "",
     "mount 90 on /: overlay from overlay, device 0:100\n"
     "  layer /var/lib/docker/overlay2/x/diff\n"
     "    not found\n"
     "  layer /var/lib/docker/overlay2/l/A\n"
     "    not found\n"
     "  layer /var/lib/docker/overlay2/l/B\n"
     "    not found\n"
     "  a container's root: the files bound in from its host\n"
     "    mount 91 on /etc/hostname: ext4 from /dev/sdb1, device 8:17\n"
     "      block device sdb1\n"
     "device sdb1: external, on the bus of 2-1:1.0\n"
     "device sdb: external, on the bus of 2-1:1.0\n"
     "decision: external: a copy onto it is written through to the device, a copy from it reads "
     "the device, the caches above dropped\n"},
    {"an NFS share",
     Join({VirtioDisk(), Mounts({kRootMount, "40 27 0:60 / /net rw - nfs4 server:/export rw"})}),
     40, makedev(0, 60), "", "",
     "mount 40 on /net: nfs4 from server:/export, device 0:60\n"
     "  a network share\n"
     "decision: network: a copy onto it is sent to the server as it is written, a copy from it "
     "reads the server, the client's cache dropped\n"},
    {"a FUSE file system that names nothing it is served from",
     Join({VirtioDisk(), Mounts({kRootMount, "64 27 0:84 / /mnt/x rw - fuse.somefs somefs rw"})}),
     64, makedev(0, 84), "", "",
     "mount 64 on /mnt/x: fuse.somefs from somefs, device 0:84\n"
     "  not followed: somefs (names nothing it is served from)\n"
     "decision: external, as a layer could not be followed: a copy onto it is written through to "
     "the device, a copy from it reads the device, the caches above dropped\n"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, StorageWalk, testing::ValuesIn(kWalks), TestName<WalkCase>);

TEST_P(StorageWalk, SaysEachStepAndTheDecision) {
  const WalkCase& c = GetParam();
  const support::ScratchFolder root("luminaka-storage");
  std::string walk;
  for (const std::string& line : StorageInTree(root.path(), c).walk) {
    walk += line + "\n";
  }
  for (std::size_t at; (at = walk.find(root.path().string())) != std::string::npos;) {
    walk.erase(at, root.path().string().size());
  }
  EXPECT_EQ(walk, c.walk);
}

// The line below a copy's figures names the devices at the bottom of the walk, the external ones
// where any is, or what could not be followed.
TEST(StorageKind, NamesWhatTheFigureDescribes) {
  const struct {
    const char* name;
    Tree tree;
    dev_t device;
    std::uint64_t mountId;
    std::vector<std::string> devices;
    std::string unfollowed;
  } cases[] = {
      {"a USB stick's partition", UsbStick(), makedev(8, 33), 0, {"sdc"}, ""},
      {"md over a USB disk and an internal disk",
       Join({UsbDisk(), InternalNvme(),
             StackedDevice("md0", 9, 0, {kInternalNvme + "/nvme0n1p2", kUsbDisk + "/sdb1"})}),
       makedev(9, 0),
       0,
       {"sdb"},
       ""},
      {"an internal NVMe disk's partition", InternalNvme(), makedev(259, 2), 0, {"nvme0n1"}, ""},
      {"a FUSE file system that names nothing it is served from",
       Join({VirtioDisk(), Mounts({kRootMount, "64 27 0:84 / /mnt/x rw - fuse.somefs somefs rw"})}),
       makedev(0, 84),
       64,
       {},
       "somefs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const support::ScratchFolder root("luminaka-storage");
    LayOut(root.path(), c.tree);
    const measure::Storage storage =
        measure::StorageOf({c.mountId, c.device}, root.path().string());
    EXPECT_EQ(storage.devices, c.devices);
    EXPECT_EQ(storage.unfollowed, c.unfollowed);
  }
}

}  // namespace
