// The copy into the open destination, the source readied for it, and how far it has come.
#pragma once

#include <cstdint>
#include <functional>

#include "measure/posix/destination_file.h"
#include "measure/posix/source_file.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// Readies the source for a timed copy: read from its device or server where it lies on external
/// storage or a network share (DropCachedSource), and the copying thread made interruptible;
/// throws ECopyError, or ECopyStopped once the destination's stop is requested.
void ReadySource(const SourceFile& source, DestinationFile& destination, const SystemCalls& calls);

/// Copies at most limit bytes of the source into the destination, in steps where it is set so
/// (written through, or sent on), and closes it; returns the number copied; throws ECopyError, or
/// ECopyStopped where its stop is requested before it returns, during the close and the syncs too.
std::int64_t CopyFile(const SourceFile& source, DestinationFile& destination, std::int64_t limit,
                      const SystemCalls& calls);

/// Reads the destination's size as the kernel holds it, or for a copy in steps what reached the
/// device or the server; -1 if it cannot be told. The reading holds what it reads, so that it may
/// be made from any thread while CopyFile runs and also once the destination is dropped.
std::function<std::int64_t()> WrittenSizeReading(const DestinationFile& destination,
                                                 const SystemCalls& calls);

}  // namespace measure
