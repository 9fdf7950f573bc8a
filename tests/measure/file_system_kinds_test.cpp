// Telling network shares, FUSE and overlays by the type the mount table gives them.
#include "measure/posix/file_system_kinds.h"

#include <gtest/gtest.h>

namespace {

TEST(FileSystemKinds, TellsSharesFuseAndOverlaysByTheirType) {
  const struct {
    const char* type;
    bool network;
    bool fuse;
    bool overlay;
  } cases[] = {
      {"nfs4", true, false, false},
      {"smb3", true, false, false},
      {"9p", true, false, false},
      // A daemon that reaches a server is a share first and FUSE as well.
      {"fuse.sshfs", true, true, false},
      {"fuse.gvfsd-fuse", true, true, false},
      {"fuse.onedriver", true, true, false},
      {"fuse.google-drive-ocamlfuse", true, true, false},
      {"fuse.blobfuse2", true, true, false},
      {"fuse.juicefs", true, true, false},
      // A virtual machine's shared folder lies on its host.
      {"virtiofs", true, false, false},
      {"fuse.mergerfs", false, true, false},
      {"fuseblk", false, true, false},
      {"fuse", false, true, false},
      // The control file system of FUSE's connections serves no files.
      {"fusectl", false, false, false},
      {"overlay", false, false, true},
      {"ext4", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(measure::IsNetworkType(c.type), c.network) << c.type;
    EXPECT_EQ(measure::IsFuseType(c.type), c.fuse) << c.type;
    EXPECT_EQ(measure::IsOverlayType(c.type), c.overlay) << c.type;
  }
}

}  // namespace
