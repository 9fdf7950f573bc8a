// Scratch folders and whole-file reads and writes.
#include "files.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace support {

// Makes the scratch folders and whole files that tests work on. The parent comes first because
// mkdtemp creates just the last folder, and it writes the chosen name over the X's in place, so
// the pattern becomes the path. That path is absolute, so the destructor finds the folder even
// after a change of working directory.
ScratchFolder::ScratchFolder(const std::string& prefix, const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  std::string pattern = (std::filesystem::absolute(parent) / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path MemoryFolder(std::int64_t room) {
  const std::filesystem::path shared = "/dev/shm";
  struct statfs fileSystem {};
  // Free blocks times block size: 25600 blocks of 4096 bytes meet a room of 104857600.
  if (::statfs(shared.c_str(), &fileSystem) == 0 && fileSystem.f_type == TMPFS_MAGIC &&
      static_cast<std::int64_t>(fileSystem.f_bavail) * fileSystem.f_bsize >= room) {
    return shared;
  }
  return std::filesystem::temp_directory_path();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as "".
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string WriteFile(const std::filesystem::path& path, const std::string& content) {
  // The unnamed stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

std::string RandomContent(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(random());
  return content;
}

}  // namespace support
