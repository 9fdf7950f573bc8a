// The destination: what its name stands for, opening it safely, and undoing it.
//
// The destination is decided on open descriptors, never by a name looked up
// twice.
#pragma once

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "measure/file_system.h"
#include "measure/posix/copy_failure.h"
#include "measure/posix/copy_guard.h"
#include "measure/posix/copy_stop.h"
#include "measure/posix/defused_signal.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/source_file.h"
#include "measure/posix/stepped_copy.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// The destination, open for writing and found safe to write, until the copy is kept or discarded.
struct DestinationFile final : Destination {
  std::string path;
  /// The folder that holds its name, open (O_PATH); -1 where it could not be opened, and name is
  /// then the whole path.
  Descriptor folder{-1};
  /// The destination's name in that folder.
  std::string name;
  /// The name in that folder that a copy onto external storage is written under until its data
  /// is on the device, when it is given the destination's name; empty where it is written under
  /// the destination's name from the start.
  std::string temporary;
  /// Written by the copy, which closes it.
  Descriptor descriptor{-1};
  /// A second descriptor of the same file, held until the destination is dropped (the copy
  /// closes its own): it tells the progress and the file's identity, syncs the name, empties the
  /// file again if the copy fails, and is what the watcher keeps.
  Descriptor held{-1};
  /// Whether this run created the file (rather than writing into one it could not remove).
  bool created = false;
  /// What holds the destination, as told when it was opened.
  Storage storage;
  /// Set where the copy goes in steps: written through to external storage, or sent on to the
  /// server of a share whose kernel client would keep it all until the close.
  std::optional<SteppedCopy> stepped;
  /// The error the copy failed with, 0 until it does; read by an undo from any thread.
  std::unique_ptr<std::atomic<int>> failure = std::make_unique<std::atomic<int>>(0);
  /// Asked by the run's window to end the copy into it.
  std::unique_ptr<CopyStop> stop;
  /// A file-size limit fails the write with EFBIG instead of its signal ending the program.
  std::optional<DefusedSignal> fileSizeSignal;
  /// Discards the destination should this process end before the copy is kept or discarded
  /// (external storage, or a source of 256 MiB or more).
  CopyGuard guard;
};

/// Temporary names tried before a copy gives up: each one taken is a copy a pulled device left,
/// or a name someone put there.
inline constexpr int kTemporaryNames = 100;

/// The temporary name of the given attempt (1 to kTemporaryNames) for a copy onto name.
std::string TemporaryName(const std::string& name, int attempt);

/// Throws ECopyError saying that the source cannot be copied onto the path, and why.
[[noreturn]] void ThrowCannotCopy(const std::string& from, const std::string& to,
                                  const std::string& reason);

/// Throws ECopyError saying that the source cannot be copied onto the path for the failure's
/// errno, the failed call kept for reports.
[[noreturn]] void ThrowCannotCopy(const std::string& from, const std::string& to,
                                  const CopyDataFailure& failure);

/// What the destination path stands for against the open source; opens nothing.
DestinationKind ExamineDestination(const std::string& path, const SourceFile& source,
                                   const SystemCalls& calls);

/// Creates the destination exclusively without following links, or opens what stands there if it
/// is a regular file of the user's own with one name that is not the source, empty; written
/// through where it lies on external storage, as told by the system tree under systemRoot, and
/// there created under a temporary name (GiveDestinationName), or sent on as it goes where it lies
/// on a share;
/// guarded, where the copy may take long, by a watcher process that discards it should this
/// process end first; throws ECopyError.
DestinationFile OpenDestination(const std::string& path, const SourceFile& source,
                                const SystemCalls& calls, const std::string& systemRoot);

/// Gives a copy written under a temporary name the destination's name, never replacing what
/// stands there by now; throws CopyDataFailure (EEXIST where the name is taken).
void GiveDestinationName(DestinationFile& destination, const SystemCalls& calls);

/// Undoes a destination whose copy failed: removes it if created here, under the temporary name
/// or the destination's, whichever still stands for it, empties it otherwise; says which it did,
/// and where its device is gone, the name it is left under.
Discarded DiscardDestination(DestinationFile& destination, const SystemCalls& calls) noexcept;

/// Lets a copy that is complete stand: its watcher is let go.
void KeepDestination(DestinationFile& destination) noexcept;

}  // namespace measure
