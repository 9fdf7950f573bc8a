// The benchmarks' removable disk, made of a loop device the way the fault suite makes it.
#include "bench/common/external_device.h"

#include <sys/mount.h>
#include <fstream>
#include <string>

#include "bench/common/process.h"
#include "measure/posix/storage_kind.h"
#include "storage_tree.h"

namespace bench {

namespace fs = std::filesystem;

// Builds the disk in layers, each needing the one before: image file, ext4 inside it, loop device,
// bind mount over its removable flag, mount of the file system, write limit. The members are
// declared in that order, so they are destroyed in reverse, the throttles first and the loop
// device last, also when a later step throws.
ExternalDevice::ExternalDevice(const fs::path& folder, std::int64_t imageSize,
                               std::int64_t bytesPerSecond)
    : mountPoint_(folder / "device") {
  const fs::path image = folder / "device.img";
  std::ofstream(image).close();
  fs::resize_file(image, static_cast<std::uintmax_t>(imageSize));
  // Inode tables and journal written now, not by the kernel in the background during a copy.
  const int made = support::RunProgram(
      {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.string()});
  if (made == -1) throw support::Refused("mkfs.ext4 is not installed");
  if (made != 0) throw Failure("mkfs.ext4 failed with status " + std::to_string(made));
  loop_.emplace(image, true);
  const fs::path marker = folder / "removable";
  std::ofstream(marker) << "1\n";
  // From here on a reader of the device's sysfs flag sees the 1 in the marker file, so this must
  // come before StorageOf is asked.
  marked_.emplace(marker.string(), loop_->SysfsFolder() + "/removable", "", MS_BIND, "");
  fs::create_directory(mountPoint_);
  mounted_.emplace(loop_->path(), mountPoint_, "ext4", 0, "");
  if (measure::StorageOf({.device = support::DeviceOf(mountPoint_.string())}).kind !=
      measure::StorageKind::External) {
    throw support::Refused("the marked loop device is not taken for external storage");
  }
  Limit(support::Direction::Writes, bytesPerSecond);
}

void ExternalDevice::Limit(support::Direction direction, std::int64_t bytesPerSecond) {
  std::optional<support::Throttle>& throttle =
      direction == support::Direction::Reads ? reads_ : writes_;
  // Ends the old limit first; with 0 nothing replaces it. The other direction keeps its own.
  throttle.reset();
  if (bytesPerSecond > 0) throttle.emplace(loop_->SysfsFolder(), direction, bytesPerSecond);
}

}  // namespace bench
