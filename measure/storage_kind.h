// Whether a file system lies on external storage, as sysfs and the mount table tell.
//
// Copies onto USB sticks, memory cards and external drives are written through
// to the device; this tells, before the copy, which destinations those are.
#pragma once

#include <sys/types.h>
#include <string>

namespace measure {

/// Whether the file system whose files carry the device number lies on external storage (removable,
/// USB, Thunderbolt, FireWire, MMC/SD), as the system tree under root tells; false where it does
/// not say. Never throws.
bool OnExternalStorage(dev_t device, const std::string& root = "/");

}  // namespace measure
