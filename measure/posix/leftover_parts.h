// The partial copies that pulled devices left under a name's temporary names, removed by the
// next copy onto that name that succeeds.
#pragma once

#include "measure/posix/destination_file.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// Once a copy made under a temporary name is complete, named and kept, removes what earlier
/// copies onto the same name left under the other temporary names: regular files only, each while
/// no other program has it open and its name still stands for the file opened, never the copy
/// itself; the removals are then put on the device. What cannot be removed or synced stays for a
/// later copy: the copy stands either way. Never throws but for memory.
void RemoveLeftoverParts(const DestinationFile& destination, const SystemCalls& calls);

}  // namespace measure
