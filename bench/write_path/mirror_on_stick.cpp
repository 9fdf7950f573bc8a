// The FUSE layers, mounted as the fault suite mounts them.
#include "mirror_on_stick.h"

#include <string>
#include <vector>

#include "measure/posix/storage_kind.h"
#include "storage_tree.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Runs the FUSE program that mounts on target; throws Refused where it cannot.
void MountFuse(const std::vector<std::string>& argv, const fs::path& target,
               std::optional<support::FuseMount>& mounted) {
  fs::create_directories(target);
  const int status = support::RunProgram(argv);
  if (status == -1) throw support::Refused(argv[0] + " is not installed");
  if (status != 0) throw support::Refused(argv[0] + " could not mount: " + std::to_string(status));
  mounted.emplace(target);
}

}  // namespace

MirrorOnStick::MirrorOnStick(const fs::path& stick, const fs::path& scratch, bool overPool)
    : files_(scratch / "mirror") {
  fs::path mirrored = stick / "mirrored";
  if (overPool) {
    for (const char* branch : {"b1", "b2"}) fs::create_directories(stick / branch);
    mirrored = scratch / "pool";
    // By default a branch takes new files only with 4 GiB free.
    MountFuse({"mergerfs", "-o", "minfreespace=1M",
               (stick / "b1").string() + ":" + (stick / "b2").string(), mirrored.string()},
              mirrored, pool_);
  } else {
    fs::create_directories(mirrored);
  }
  MountFuse({"bindfs", mirrored.string(), files_.string()}, files_, mirror_);
  if (measure::StorageOf({.device = support::DeviceOf(files_.string())}).kind !=
      measure::StorageKind::External) {
    throw support::Refused("the mirror on the stick is not taken for external storage");
  }
}

}  // namespace bench
