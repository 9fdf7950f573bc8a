// A second process that undoes an unfinished copy when this one ends without undoing it.
#pragma once

#include <sys/types.h>

#include "measure/posix/descriptor.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// What the watcher undoes, as plain data taken before it starts: after the fork it makes system
/// calls on these and nothing else.
struct GuardedCopy {
  /// The folder that holds the name of a file this run created, open (O_PATH will do); -1 where
  /// the file is to be emptied instead.
  int folder = -1;
  /// That file's name in the folder, read in the watcher's copy of memory as it is at the start.
  const char* name = nullptr;
  /// The name it is given in the same folder once complete, as read like name; nullptr where
  /// it keeps its name.
  const char* renamedTo = nullptr;
  /// The created file, removed only while the name still stands for it.
  dev_t device = 0;
  ino_t inode = 0;
  /// A descriptor of the destination: emptied where there is no folder, and held in any case.
  int keep = -1;
  /// The copy is written through to external storage: the watcher's removal is put on the device
  /// too, or a device pulled right after would keep the file.
  bool writtenThrough = false;
  /// The folder that holds the name, open for reading, synced for the removal; -1 where it could
  /// not be opened, and the file system of keep is synced instead.
  int syncedFolder = -1;
};

/// Holds a watcher process for as long as it lives. The watcher waits on a socket whose other end
/// only this process holds: when the guard is let go it ends without touching anything; when this
/// process ends first, however it ends (SIGKILL, a crash, a platform plugin's `_exit` as the
/// display goes), it removes the file created, under whichever of its names it has then, or
/// empties the one written into; on external storage it then syncs the removal.
class CopyGuard {
 public:
  /// Watches nothing: GuardCopy's answer where no watcher can be started.
  CopyGuard() = default;
  CopyGuard(Descriptor release, pid_t watcher, const SystemCalls& calls);
  CopyGuard(CopyGuard&& other) noexcept;
  CopyGuard& operator=(CopyGuard&& other) noexcept;
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;
  /// Lets the watcher go and waits for it to end.
  ~CopyGuard();

  /// False where the copy goes on unguarded, as no watcher could be started.
  bool Watching() const { return watcher_ > 0; }

 private:
  friend CopyGuard GuardCopy(const GuardedCopy& copy, const SystemCalls& calls);
  void LetGo() noexcept;

  Descriptor release_{-1};
  pid_t watcher_ = -1;
  const SystemCalls* calls_ = nullptr;
};

/// Starts a watcher that undoes the copy should this process end before the guard is let go; the
/// watcher keeps only the copy's descriptors and its socket open, in a session and process group
/// of its own, deaf to the signals a terminal or a logout sends. Returns once the watcher is ready.
/// Where no process can be started the guard watches nothing and the copy goes on as it would
/// without it.
CopyGuard GuardCopy(const GuardedCopy& copy, const SystemCalls& calls);

}  // namespace measure
