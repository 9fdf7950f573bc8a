// The save through a synced file beside the name, decided on the folder's descriptor.
#include "measure/posix/whole_file_save.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/copy_failure.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/destination_file.h"

namespace measure {
namespace {

// A new file gets what the umask leaves of these.
constexpr mode_t kNewFilePermissions = 0666;

// The permissions of the regular file the name holds, which its new content keeps; none for a
// name that holds nothing.
std::optional<mode_t> ExistingPermissions(const std::string& path, int folder,
                                          const std::string& name, const SystemCalls& calls) {
  struct stat entry {};
  if (calls.fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw CopyDataFailure{errno, "fstatat"};
  }
  if (S_ISDIR(entry.st_mode)) throw CopyDataFailure{EISDIR, "fstatat"};
  if (S_ISLNK(entry.st_mode)) throw ESaveError(CannotSaveMessage(path, kSymbolicLinkReason));
  if (!S_ISREG(entry.st_mode)) throw ESaveError(CannotSaveMessage(path, kNotARegularFileReason));
  return entry.st_mode & 07777;
}

// A new file under the first free temporary name, made without following links.
std::pair<Descriptor, std::string> CreateBeside(int folder, const std::string& name,
                                                mode_t permissions, const SystemCalls& calls) {
  for (int attempt = 1; attempt <= kTemporaryNames; ++attempt) {
    std::string temporary = TemporaryName(name, attempt);
    const int created =
        calls.openat(folder, temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (created >= 0) return {Descriptor(created, calls), std::move(temporary)};
    if (errno != EEXIST) throw CopyDataFailure{errno, "openat"};
  }
  throw CopyDataFailure{EEXIST, "openat"};
}

void WriteAll(int file, std::string_view content, const SystemCalls& calls) {
  while (!content.empty()) {
    const ssize_t written = calls.write(file, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw CopyDataFailure{errno, "write"};
    // A write that takes nothing and reports nothing is a disk with no room left.
    if (written == 0) throw CopyDataFailure{ENOSPC, "write"};
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Delayed allocation and network file systems tell of a full disk only when the data goes out:
// at the sync, or at the close.
void WriteOut(Descriptor file, std::string_view content, const SystemCalls& calls) {
  WriteAll(file.get(), content, calls);
  if (calls.fsync(file.get()) != 0 && errno != EINVAL) throw CopyDataFailure{errno, "fsync"};
  ThrowIfFailed(calls.close(file.Release()), "close");
}

}  // namespace

void SaveWholeFile(const std::string& path, std::string_view content, const SystemCalls& calls) {
  const std::filesystem::path place(path);
  const std::string name = place.filename().string();
  const std::string folderPath = place.has_parent_path() ? place.parent_path().string() : ".";
  std::string temporary;
  Descriptor folder(-1, calls);
  try {
    if (name.empty() || name == "." || name == "..") throw CopyDataFailure{EISDIR, "open"};
    folder =
        Descriptor(calls.open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), calls);
    if (folder.get() < 0) throw CopyDataFailure{errno, "open"};
    const std::optional<mode_t> existing = ExistingPermissions(path, folder.get(), name, calls);
    auto [file, created] =
        CreateBeside(folder.get(), name, existing.value_or(kNewFilePermissions), calls);
    temporary = std::move(created);
    // The umask took its bits from the existing file's permissions too.
    if (existing) ThrowIfFailed(calls.fchmod(file.get(), *existing), "fchmod");
    WriteOut(std::move(file), content, calls);
    ThrowIfFailed(calls.renameat2(folder.get(), temporary.c_str(), folder.get(), name.c_str(), 0),
                  "renameat2");
    temporary.clear();
    // The name itself reaches the disk with the folder; a folder that cannot be synced has it
    // already.
    if (calls.fsync(folder.get()) != 0 && errno != EINVAL) throw CopyDataFailure{errno, "fsync"};
  } catch (const CopyDataFailure& failure) {
    if (!temporary.empty()) calls.unlinkat(folder.get(), temporary.c_str(), 0);
    throw ESaveError(CannotSaveMessage(path, ReasonText(failure.errorNumber)));
  }
}

}  // namespace measure
