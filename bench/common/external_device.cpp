// The benchmarks' removable disk, made of a loop device the way the fault suite makes it.
#include "bench/common/external_device.h"

#include <sys/mount.h>
#include <fstream>
#include <string>

#include "bench/common/process.h"
#include "measure/posix/storage_kind.h"
#include "storage_tree.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Makes the file system in the image; throws Refused where its mkfs is missing.
void MakeFileSystem(DeviceFileSystem fileSystem, const fs::path& image) {
  // ext4's inode tables and journal are written now, not by the kernel in the background during
  // a copy. mkfs.exfat cannot be kept quiet but by its shell, which exits with 127 where the
  // program is missing.
  const bool ext4 = fileSystem == DeviceFileSystem::Ext4;
  const std::string name = ext4 ? "mkfs.ext4" : "mkfs.exfat";
  const int made =
      ext4 ? support::RunProgram(
                 {name, "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.string()})
           : support::RunProgram(
                 {"sh", "-c", "exec mkfs.exfat \"$1\" >/dev/null", "sh", image.string()});
  if (made == -1 || (!ext4 && made == 127)) throw support::Refused(name + " is not installed");
  if (made != 0) throw Failure(name + " failed with status " + std::to_string(made));
}

}  // namespace

ExternalDevice::ExternalDevice(const fs::path& folder, std::int64_t imageSize,
                               std::int64_t bytesPerSecond, DeviceFileSystem fileSystem)
    : mountPoint_(folder / "device") {
  const fs::path image = folder / "device.img";
  std::ofstream(image).close();
  fs::resize_file(image, static_cast<std::uintmax_t>(imageSize));
  MakeFileSystem(fileSystem, image);
  loop_.emplace(image, true);
  const fs::path marker = folder / "removable";
  std::ofstream(marker) << "1\n";
  marked_.emplace(marker.string(), loop_->SysfsFolder() + "/removable", "", MS_BIND, "");
  fs::create_directory(mountPoint_);
  if (fileSystem == DeviceFileSystem::Ext4) {
    mounted_.emplace(loop_->path(), mountPoint_, "ext4", 0, "");
  } else {
    const int status =
        support::RunProgram({"mount.exfat-fuse", loop_->path(), mountPoint_.string()});
    if (status == -1) throw support::Refused("mount.exfat-fuse is not installed");
    if (status != 0) {
      throw support::Refused("mount.exfat-fuse could not mount: " + std::to_string(status));
    }
    fuseMounted_.emplace(mountPoint_);
  }
  if (measure::StorageOf({.device = support::DeviceOf(mountPoint_.string())}).kind !=
      measure::StorageKind::External) {
    throw support::Refused("the marked loop device is not taken for external storage");
  }
  Limit(support::Direction::Writes, bytesPerSecond);
}

void ExternalDevice::Limit(support::Direction direction, std::int64_t bytesPerSecond) {
  std::optional<support::Throttle>& throttle =
      direction == support::Direction::Reads ? reads_ : writes_;
  // A limit already in place is changed without a moment unthrottled, as a device slows down.
  if (throttle && bytesPerSecond > 0) {
    if (!throttle->Set(bytesPerSecond))
      throw support::Refused("the block throttle refused a limit");
    return;
  }
  throttle.reset();
  if (bytesPerSecond > 0) throttle.emplace(loop_->SysfsFolder(), direction, bytesPerSecond);
}

}  // namespace bench
