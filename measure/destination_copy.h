// The copy into the open destination, and how far it has come.
#pragma once

#include <cstdint>

#include "measure/copy_stop.h"
#include "measure/destination_file.h"
#include "measure/source_file.h"
#include "measure/system_calls.h"

namespace measure {

/// Copies at most limit bytes of the source into the destination, written through where it is
/// set so, and closes it; returns the number copied; throws ECopyError, or ECopyStopped once stop
/// is requested.
std::int64_t CopyFile(const SourceFile& source, DestinationFile& destination, std::int64_t limit,
                      const SystemCalls& calls, CopyStop& stop);

/// The destination's size as the kernel holds it, or what is on the device for a written-through
/// copy; -1 if it cannot be told; from any thread while CopyFile runs.
std::int64_t WrittenSize(const DestinationFile& destination, const SystemCalls& calls) noexcept;

}  // namespace measure
