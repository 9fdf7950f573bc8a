// The leftovers of pulled copies: found by the names our copies are made under, removed only
// where they are plain files that nothing holds open.
#include "measure/posix/leftover_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <string>

#include "measure/posix/copy_failure.h"
#include "measure/posix/file_identity.h"
#include "measure/posix/other_openers.h"
#include "measure/posix/stepped_copy.h"

namespace measure {
namespace {

// What became of one temporary name.
enum class Leftover {
  None,         ///< nothing stands there
  Removed,      ///< a copy a pulled device left, gone now
  Left,         ///< something that is not, or may not be, such a copy, left alone
  Unreachable,  ///< the folder cannot be looked into, and no other name will be either
};

// Removes what stands under the name if it is a leftover of ours: a regular file other than the
// copy, decided on a descriptor opened without following links or waiting on anything, and
// removed only while its name stands for the file opened.
Leftover RemoveLeftover(int folder, const std::string& name, const struct stat& copy,
                        const SystemCalls& calls) {
  struct stat entry {};
  if (calls.fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Leftover::None : Leftover::Unreachable;
  }
  // A link, a folder or a node is no copy of ours, nor is the copy itself under a second name.
  if (!S_ISREG(entry.st_mode) || SameFile(entry, copy.st_dev, copy.st_ino)) return Leftover::Left;
  const Descriptor file(calls.openat(folder, name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0),
                        calls);
  struct stat opened {};
  if (file.get() < 0 || calls.fstat(file.get(), &opened) != 0 ||
      !SameFile(opened, entry.st_dev, entry.st_ino)) {
    return Leftover::Left;
  }
  // Granted only while no other program has the file open: a copy still under way, or one whose
  // program waits for its device to come back, holds it. Refused for any other reason (another
  // user's file, a file system without leases), nothing tells that the file is not in use, and it
  // stays.
  const Lease lease(file.get(), F_WRLCK, calls);
  if (lease.Refusal() != 0) return Leftover::Left;
  // Looked up again under the lease: the name may stand for another file by now.
  if (calls.fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(entry, opened.st_dev, opened.st_ino)) {
    return Leftover::Left;
  }
  return calls.unlinkat(folder, name.c_str(), 0) == 0 ? Leftover::Removed : Leftover::Left;
}

}  // namespace

void RemoveLeftoverParts(const DestinationFile& destination, const SystemCalls& calls) {
  if (destination.temporary.empty() || destination.folder.get() < 0) return;
  struct stat copy {};
  if (calls.fstat(destination.held.get(), &copy) != 0) return;
  bool removed = false;
  for (int attempt = 1; attempt <= kTemporaryNames; ++attempt) {
    const Leftover leftover = RemoveLeftover(destination.folder.get(),
                                             TemporaryName(destination.name, attempt), copy, calls);
    if (leftover == Leftover::Unreachable) break;
    removed = removed || leftover == Leftover::Removed;
  }
  if (!removed || !destination.stepped) return;
  // Until the removals are on the device a pulled device keeps the leftovers, which the next copy
  // onto the name then removes: a device that refuses the sync now fails nothing of this copy,
  // whose data and name it holds already.
  try {
    SyncName(*destination.stepped, destination.held.get(), calls);
  } catch (const CopyDataFailure&) {
  }
}

}  // namespace measure
