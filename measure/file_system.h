// The file-system port: the few operations a measured copy needs from the disk.
//
// The source is opened once, for its size, and that open file is the one the
// copy reads: the file that was sized and found unshared is the file that is
// copied, whatever happens to its name meanwhile. The destination is decided on
// open files too, never by a name looked up twice. What the port keeps of
// either is its own; the copy run only hands it back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace measure {

/// What a destination name stands for, seen before anything is removed.
enum class DestinationKind {
  None,         ///< nothing of that name
  Replaceable,  ///< a regular file, or a symbolic link to one or to nothing
  Source,       ///< the source itself, by any name or through any mount
  Folder,       ///< a folder, or a symbolic link to one
  Special,      ///< a FIFO, socket or device node, or a link to one
};

/// What undoing a destination did to it.
struct Discarded {
  enum Kind {
    Removed,   ///< the file this run created is gone
    Emptied,   ///< the file of the user's that it wrote into is empty again
    Replaced,  ///< its name no longer stands for the file created here, which was left alone
    Failed,    ///< it could be neither removed nor emptied, for errorNumber
    Stranded,  ///< its device is gone: it stays, under leftAs, until the device is back
  } kind;
  int errorNumber = 0;
  /// The path a stranded copy is left under.
  std::string leftAs{};
};

/// How the source lies on its device, where that keeps a copy's figure from being the device's.
enum class SourceLayout {
  Written,      ///< its data is on the device as it reads, or the file system cannot tell
  Unallocated,  ///< more than a tenth of it is holes or space allocated but never written
  Compressed,   ///< more than a tenth of it is stored compressed
};

/// What holds one end of a copy, as the port found it: what the figure describes at that end.
struct EndStorage {
  enum Kind {
    Internal,     ///< a disk inside the machine or memory: the copy goes through the page cache
    External,     ///< removable or external storage: the copy reads or writes the device
    Network,      ///< a share: the copy reads or writes the server over the link
    NotFollowed,  ///< a layer that could not be followed: what lies beneath, caches may remain
  } kind = Internal;
  /// The devices, the share or the layer not followed, as the system names them.
  std::string name{};
  /// The file system's type, as the mount table gives it; may be empty.
  std::string type{};
  /// Told of a destination after its copy: more than a tenth of the data went to the device
  /// compressed, so that the device took less than was copied.
  bool compressed = false;
};

/// The source as the port opened it for its size, held open until the copy is done.
class Source {
 public:
  virtual ~Source() = default;
  /// Its size when it was opened.
  virtual std::int64_t Size() const noexcept = 0;
  /// The number of names it had then.
  virtual std::uint64_t Names() const noexcept = 0;
  /// How it lies on its device, as learnt when it was readied; Written until then.
  virtual SourceLayout Layout() const noexcept = 0;
};

/// The destination as the port opened it, held until the copy is kept or discarded.
class Destination {
 public:
  virtual ~Destination() = default;
};

/// File operations of the copy run; paths are handed to the system unchanged, and every source
/// and destination handed to an operation is one this port opened.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens a readable regular file nobody else holds open and takes its size; keeps it open, and
  /// the copy reads this very file.
  virtual std::unique_ptr<Source> OpenSource(const std::string& path) = 0;
  /// What the destination path stands for against the open source; opens nothing.
  virtual DestinationKind ExamineDestination(const std::string& path, const Source& source) = 0;
  /// Removes the one entry the path names; the outcome is deliberately not reported.
  virtual void DeleteFile(const std::string& path) = 0;
  /// The number of names the open source has now.
  virtual std::uint64_t LinkCount(const Source& source) = 0;
  /// Gives the open source a name again after a removal took one; throws ECopyError.
  virtual std::string RestoreSource(const Source& source, const std::string& removedPath) = 0;
  /// Creates the destination, or opens what stands there if it is safe to write, empty; throws
  /// ECopyError.
  virtual std::unique_ptr<Destination> OpenDestination(const std::string& path,
                                                       const Source& source) = 0;
  /// Readies the source right before the copy is timed: where it lies on external storage or a
  /// network share, the copy is to read it from the device or the server, not from memory; then
  /// learns its layout. Throws ECopyError, or ECopyStopped once StopCopy was called for the
  /// destination.
  virtual void ReadySource(Source& source, Destination& destination) = 0;
  /// Copies at most limit bytes of the source into the destination and closes it; returns the
  /// number copied; throws ECopyError, or ECopyStopped once StopCopy was called for it before it
  /// returns, also during its last calls (the close, the syncs).
  virtual std::int64_t CopyFile(const Source& source, Destination& destination,
                                std::int64_t limit) = 0;
  /// Makes the copy into the destination end soon, also from inside a kernel call, whether it
  /// is under way or still to come; from any thread, and once is enough.
  virtual void StopCopy(Destination& destination) noexcept = 0;
  /// Reads the destination's size as it stands, -1 if it cannot be told; the reading may be made
  /// from another thread while CopyFile runs, and stays safe to make once the destination is gone.
  virtual std::function<std::int64_t()> WrittenSizeReading(const Destination& destination) = 0;
  /// Undoes a destination whose copy failed: removes it if created here, empties it otherwise;
  /// says which it did.
  virtual Discarded DiscardDestination(Destination& destination) noexcept = 0;
  /// Lets a complete copy stand: nothing undoes it any more, should the program end. Partial
  /// copies onto the same name that earlier runs left where a device was pulled go, where nothing
  /// holds them; that never fails the copy.
  virtual void KeepDestination(Destination& destination) noexcept = 0;
  /// What holds the open source, as learnt when it was opened; nothing where the port cannot tell.
  virtual std::optional<EndStorage> SourceStorage(const Source& /*source*/) { return {}; }
  /// What holds the destination, as learnt when it was opened and, once the copy is kept, how
  /// the copy lies on it; nothing where the port cannot tell.
  virtual std::optional<EndStorage> DestinationStorage(const Destination& /*destination*/) {
    return {};
  }
};

}  // namespace measure
