// Test files for the benchmarks, and what the disk under them is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

/// Writes a file of that many pseudo-random bytes, different for each path, so that no layer can
/// compress or share them.
void WriteRandomFile(const std::filesystem::path& path, std::int64_t size);

/// Drops the file's pages from the page cache; they must be clean, so that nothing is written.
void DropFromCache(const std::filesystem::path& path);

/// True when both files hold the same bytes.
bool SameContent(const std::filesystem::path& first, const std::filesystem::path& second);

/// Bytes an ordinary write may still take on the file system of the path.
std::int64_t FreeBytes(const std::filesystem::path& path);

/// The name of the file system the path lies on ("ext4", "tmpfs", ...; else its magic in hex).
std::string FileSystemName(const std::filesystem::path& path);

/// True when both paths lie on one file system.
bool SameFileSystem(const std::filesystem::path& first, const std::filesystem::path& second);

/// A size as the tables write it: "1 MiB", "64 MiB", "3 GiB".
std::string SizeName(std::int64_t size);

}  // namespace bench
