// The files and folders whose caches lie between a file and its device: opened safely, dropped
// and synced.
#pragma once

#include <string>

#include "measure/posix/descriptor.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// A cache holder open for reading, and whether it is a folder (synced as a whole file system).
struct CacheHolder {
  Descriptor descriptor{-1};
  bool folder = false;
};

/// Opens the holder, found to be a regular file, a block device or a folder first; one that
/// cannot be opened (a device node without the right to read it) or is something else holds
/// nothing open. Never throws but for memory.
CacheHolder OpenCacheHolder(const std::string& path, const SystemCalls& calls);

/// Writes out what is pending in the holder's cache and drops the cache, so that what is read
/// through it comes from the device; a refusal leaves the cache as it is.
void DropHolderCache(const CacheHolder& holder, const SystemCalls& calls) noexcept;

/// Puts what the holder's cache keeps of what was written through it on the device; throws
/// CopyDataFailure where the device refuses it.
void SyncCacheHolder(const CacheHolder& holder, const SystemCalls& calls);

}  // namespace measure
