// The mount table as the kernel prints it in /proc/self/mountinfo, and the layers an overlay's
// line names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace measure {

/// The fields of a mount table's line that tell where a file lies, each as the kernel was given
/// it: its escapes undone once.
struct MountLine {
  std::uint64_t id = 0;
  std::string device;  ///< "MAJ:MIN"
  std::string root;    ///< the folder of the file system that is mounted here
  std::string mountPoint;
  std::string type;                       ///< "ext4", "fuse.sshfs"
  std::string source;                     ///< what was mounted; may be empty
  std::vector<std::string> superOptions;  ///< the file system's own options, one each
};

/// The line read; nothing where it is not a line of the mount table.
std::optional<MountLine> ParseMountLine(std::string_view line);

/// The mount table in the file, lines it cannot read left out; empty where the file cannot be
/// read. Never throws but for memory.
std::vector<MountLine> ReadMountTable(const std::string& path);

/// The folders an overlay's line names as its upper, lower and data layers, in the order a file
/// is looked for in them (the upper layer first), as they were typed when it was mounted: a
/// relative path stays relative, a path through a link goes through it.
std::vector<std::string> OverlayLayers(const MountLine& overlay);

}  // namespace measure
