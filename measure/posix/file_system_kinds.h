// The kinds of file system the port treats apart, by their mount-table type and statfs number.
#pragma once

#include <sys/statfs.h>
#include <string_view>

namespace measure {

/// A share on a server: its type in the mount table names a kernel's network client (NFS, SMB,
/// Ceph, 9p and others), a virtual machine's folder shared by its host (virtiofs), or a FUSE
/// daemon that reaches a server or cloud storage (sshfs, rclone, onedriver, JuiceFS, the bridges
/// of GVfs and KIO).
bool IsNetworkType(std::string_view type);

/// The kernel's NFS and SMB clients: they grant a lease only where the server has handed them a
/// delegation or an oplock of that kind.
bool LeasesNeedTheServer(const struct statfs& fileSystem);
/// The kernel's NFS client: it grants a read lease only under a read delegation, which the server
/// holds back while any client has the file open for writing. (A read lease of SMB's is broken by
/// a write, not by an open: granted, it says nothing of writers.)
bool ReadLeasesMeanNoWriter(const struct statfs& fileSystem);

/// A FUSE file system: fuseblk, and fuse.<subtype> or plain fuse where a user mounts through
/// fusermount.
bool IsFuseType(std::string_view type);
/// A FUSE file system, as statfs numbers every one of them.
bool IsFuse(const struct statfs& fileSystem);

/// An overlay: its type in the mount table.
bool IsOverlayType(std::string_view type);
/// An overlay, as statfs numbers it.
bool IsOverlay(const struct statfs& fileSystem);

}  // namespace measure
