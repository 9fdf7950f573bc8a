// The ways of copying a file that the throughput benchmark sets side by side.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

/// One way of copying whole files into a folder, each under its own name.
struct Contender {
  using Files = std::vector<std::filesystem::path>;
  std::string name;
  /// The program it starts, or "" for a copy made inside this process.
  std::string command;
  /// Copies every file into the folder; cp takes them all in one start, dd one by one.
  std::function<void(const Files& sources, const std::filesystem::path& folder)> copy;
};

/// Our copy, cp, dd bs=1M, std::filesystem::copy_file and a 1 MiB read/write loop, in that order.
std::vector<Contender> StandardContenders();

/// Our copy with sendfile refused, so that it runs its read/write fall-back.
Contender FallbackContender();

/// The system calls cp makes for two files on one file system (advice to read ahead, then
/// copy_file_range to the end), made inside this process: the kernel's side of cp without its
/// process.
Contender CpCallsContender();

}  // namespace bench
