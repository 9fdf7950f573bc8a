// The timed copy over the two held descriptors, the source readied for it, and its progress.
#include "measure/posix/destination_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <memory>

#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/stepped_copy.h"
#include "measure/posix/whole_file_copy.h"

namespace measure {
namespace {

// Runs one part of the copy on a thread that a stop interrupts, and turns what failed into the
// user's error. Whatever the interrupted call reported, a copy that was asked to stop ended
// because it was asked to.
template <class Part>
auto AsCopyPart(const SourceFile& source, DestinationFile& destination, Part part) {
  try {
    const CopyStop::CopyScope interruptible(*destination.stop);
    return part();
  } catch (const CopyDataFailure& failure) {
    *destination.failure = failure.errorNumber;
    if (destination.stop->Requested()) {
      throw ECopyStopped(FormatMessage(kCopyStoppingMessage, {destination.path}));
    }
    ThrowCannotCopy(source.path, destination.path, failure);
  }
}

}  // namespace

void ReadySource(const SourceFile& source, DestinationFile& destination, const SystemCalls& calls) {
  AsCopyPart(source, destination, [&] {
    DropCachedSource(source, calls);
    ThrowIfStopped(*destination.stop);
  });
}

// A stop asked at any point until this returns stops the copy: the last
// calls (the close, the syncs) can take longest of all, a network share's
// close writing out what it kept back, external storage's syncs waiting for
// the device.
std::int64_t CopyFile(const SourceFile& source, DestinationFile& destination, std::int64_t limit,
                      const SystemCalls& calls) {
  return AsCopyPart(source, destination, [&] {
    const CopyStop& stop = *destination.stop;
    const int in = source.descriptor.get();
    const int out = destination.descriptor.get();
    const std::int64_t copied = destination.stepped
                                    ? CopyInSteps(in, out, limit, *destination.stepped, calls, stop)
                                    : CopyData(in, out, limit, calls, stop);
    // A write error on a network share can show only when the file is closed.
    if (calls.close(destination.descriptor.Release()) != 0 && errno != EINTR) {
      throw CopyDataFailure{errno, "close"};
    }
    // Named only now that the data is on the device, and the name synced after it.
    if (!destination.temporary.empty()) GiveDestinationName(destination, calls);
    if (destination.stepped) {
      SyncName(*destination.stepped, destination.held.get(), calls);
    }
    ThrowIfStopped(stop);
    return copied;
  });
}

// Only the size is asked for, and only as the kernel holds it: a network file system would
// otherwise write the copy's data out to its server at every look, and change what is being
// measured. The reading keeps a descriptor of its own: one stuck in a file system that stopped
// answering may return after the copy and its descriptors are gone.
std::function<std::int64_t()> WrittenSizeReading(const DestinationFile& destination,
                                                 const SystemCalls& calls) {
  if (destination.stepped) {
    return [reached = destination.stepped->reached] { return reached->load(); };
  }
  struct HeldFile {
    SystemCalls calls;
    Descriptor file;
  };
  auto held = std::make_shared<HeldFile>(HeldFile{calls, Descriptor(-1)});
  held->file = Descriptor(calls.fcntl(destination.held.get(), F_DUPFD_CLOEXEC, 0), held->calls);
  return [held]() -> std::int64_t {
    struct statx status {};
    if (held->calls.statx(held->file.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_SIZE,
                          &status) != 0 ||
        (status.stx_mask & STATX_SIZE) == 0) {
      return -1;
    }
    return static_cast<std::int64_t>(status.stx_size);
  };
}

}  // namespace measure
