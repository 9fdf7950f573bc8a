// The destination: what its name stands for, opening it safely, and undoing it.
//
// The destination is decided on open descriptors, never by a name looked up
// twice.
#pragma once

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "measure/file_system.h"
#include "measure/posix/copy_guard.h"
#include "measure/posix/copy_stop.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/ignored_signal.h"
#include "measure/posix/source_file.h"
#include "measure/posix/system_calls.h"
#include "measure/posix/written_through_copy.h"

namespace measure {

/// The destination, open for writing and found safe to write, until the copy is kept or discarded.
struct DestinationFile final : Destination {
  std::string path;
  /// Written by the copy, which closes it.
  Descriptor descriptor{-1};
  /// A second descriptor of the same file, held until the destination is dropped (the copy
  /// closes its own): it tells the progress and the file's identity, syncs the name, empties the
  /// file again if the copy fails, and is what the watcher keeps.
  Descriptor held{-1};
  /// Whether this run created the file (rather than writing into one it could not remove).
  bool created = false;
  /// Set where the destination lies on external storage: the copy is written through to it.
  std::optional<WriteThrough> writeThrough;
  /// Asked by the run's window to end the copy into it.
  std::unique_ptr<CopyStop> stop;
  /// A file-size limit fails the write with EFBIG instead of its signal ending the program.
  std::optional<IgnoredSignal> fileSizeSignal;
  /// Discards the destination should this process end before the copy is kept or discarded
  /// (external storage, or a source of 256 MiB or more).
  CopyGuard guard;
};

/// Throws ECopyError saying that the source cannot be copied onto the path, and why.
[[noreturn]] void ThrowCannotCopy(const std::string& from, const std::string& to,
                                  const std::string& reason);

/// What the destination path stands for against the open source; opens nothing.
DestinationKind ExamineDestination(const std::string& path, const SourceFile& source,
                                   const SystemCalls& calls);

/// Creates the destination exclusively without following links, or opens what stands there if it
/// is a regular file of the user's own with one name that is not the source, empty; written
/// through where it lies on external storage, as told by the system tree under systemRoot;
/// guarded, where the copy may take long, by a watcher process that discards it should this
/// process end first; throws ECopyError.
DestinationFile OpenDestination(const std::string& path, const SourceFile& source,
                                const SystemCalls& calls, const std::string& systemRoot);

/// Undoes a destination whose copy failed: removes it if created here and its name still stands
/// for it, empties it otherwise; says which it did.
Discarded DiscardDestination(DestinationFile& destination, const SystemCalls& calls) noexcept;

/// Lets a copy that is complete stand: its watcher is let go.
void KeepDestination(DestinationFile& destination) noexcept;

}  // namespace measure
