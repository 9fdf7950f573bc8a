// The network file systems, FUSE and overlays, each type beside its statfs number.
#include "measure/posix/file_system_kinds.h"

#include <algorithm>
#include <array>

namespace measure {
namespace {

using Magic = decltype(statfs::f_type);

constexpr Magic kNfsMagic = 0x6969;

// A file system whose files a server holds: its type in the mount table and, for the kernel's
// NFS and SMB clients, whose leases hang on the server, the numbers statfs gives it (a share
// mounted as cifs or smb3 shows one of two, by the dialect it speaks).
struct NetworkFileSystem {
  std::string_view type;
  std::array<Magic, 2> leaseOnDelegationMagics{};
};

// Among the FUSE ones, the clients of cloud storage and of distributed file systems, and the
// bridges through which GNOME's and KDE's file managers hand other programs the shares they
// opened. A virtual machine's shared folder (virtiofs) lies on the host, reached as a share is.
constexpr std::array<NetworkFileSystem, 31> kNetworkFileSystems = {{
    {"nfs", {kNfsMagic}},
    {"nfs4", {kNfsMagic}},
    {"cifs", {0xff534d42, 0xfe534d42}},
    {"smb3", {0xff534d42, 0xfe534d42}},
    {"smbfs", {0x517b}},
    {"ceph"},
    {"afs"},
    {"9p"},
    {"virtiofs"},
    {"glusterfs"},
    {"lustre"},
    {"ncpfs"},
    {"fuse.sshfs"},
    {"fuse.rclone"},
    {"fuse.s3fs"},
    {"fuse.gcsfuse"},
    {"fuse.davfs"},
    {"fuse.curlftpfs"},
    {"fuse.smbnetfs"},
    {"fuse.ceph-fuse"},
    {"fuse.gvfsd-fuse"},
    {"fuse.kio-fuse"},
    {"fuse.onedriver"},
    {"fuse.google-drive-ocamlfuse"},
    {"fuse.blobfuse2"},
    {"fuse.juicefs"},
    {"fuse.goofys"},
    {"fuse.s3ql"},
    {"fuse.mfs"},
    {"fuse.glusterfs"},
    {"fuse.cvmfs2"},
}};

constexpr Magic kFuseMagic = 0x65735546;
constexpr Magic kOverlayMagic = 0x794c7630;

}  // namespace

bool IsNetworkType(std::string_view type) {
  return std::any_of(kNetworkFileSystems.begin(), kNetworkFileSystems.end(),
                     [type](const NetworkFileSystem& known) { return known.type == type; });
}

bool LeasesNeedTheServer(const struct statfs& fileSystem) {
  return std::any_of(kNetworkFileSystems.begin(), kNetworkFileSystems.end(),
                     [&fileSystem](const NetworkFileSystem& known) {
                       const auto& magics = known.leaseOnDelegationMagics;
                       return fileSystem.f_type != 0 &&
                              std::find(magics.begin(), magics.end(), fileSystem.f_type) !=
                                  magics.end();
                     });
}

bool ReadLeasesMeanNoWriter(const struct statfs& fileSystem) {
  return fileSystem.f_type == kNfsMagic;
}

bool IsFuseType(std::string_view type) {
  return type == "fuseblk" || type == "fuse" || type.starts_with("fuse.");
}

bool IsFuse(const struct statfs& fileSystem) { return fileSystem.f_type == kFuseMagic; }

bool IsOverlayType(std::string_view type) { return type == "overlay"; }

bool IsOverlay(const struct statfs& fileSystem) { return fileSystem.f_type == kOverlayMagic; }

}  // namespace measure
