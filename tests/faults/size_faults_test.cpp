// Large sources: a size beyond 32 bits read exactly, and memory that does not grow with the copy.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>

#include "fault_support.h"
#include "measure/posix/destination_file.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/source_file.h"

namespace faults {
namespace {

using measure::Box;

// The real file system, except that the copy itself is only noted: the size and
// the texts are what is checked, and no test writes gigabytes.
class NotedCopyFileSystem final : public support::PassThroughFileSystem {
 public:
  std::int64_t CopyFile(const measure::Source& source, measure::Destination& destination,
                        std::int64_t) override {
    // Handed out by the POSIX port it passes through to.
    copies.push_back(static_cast<const measure::SourceFile&>(source).path + " -> " +
                     static_cast<measure::DestinationFile&>(destination).path);
    return source.Size();
  }

  std::vector<std::string> copies;
};

class SizeFaults : public FaultTest {};

TEST_F(SizeFaults, ASourceBeyondFourGibibytesIsSizedExactly) {
  const fs::path from = folder_ / "sparse.bin";
  WriteFile(from, "");
  fs::resize_file(from, 5'000'000'000);
  const std::string to = (folder_ / "copy.bin").string();
  NotedCopyFileSystem fileSystem;
  elapsedMilliseconds_ = 12'345;

  Run(from.string(), to, fileSystem);

  EXPECT_EQ(state_.SourceSize, 5'000'000'000);
  const std::map<Box, std::string> expected = {{Box::EditSize, "5000000000"},
                                               {Box::EditResult, "00:00:12.345"},
                                               {Box::EditSpeed, "405.022276225192"},
                                               {Box::EditSpeedBit, "3240.17820980154"}};
  EXPECT_EQ(window_.Results(), expected);
  EXPECT_EQ(fileSystem.copies, std::vector<std::string>{from.string() + " -> " + to});
}

// A field of /proc/self/status in KiB, such as VmRSS or VmHWM.
long StatusKibibytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Writing 5 to clear_refs sets the peak resident set back to the present one.
bool ResetPeakResidentSet() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return written;
}

// A copy that held the file in memory would raise the peak resident set by the
// size of the file; ours holds at most the fall-back's buffer.
TEST_F(SizeFaults, MemoryDoesNotGrowWithTheSizeOfTheCopy) {
  constexpr std::size_t kSize = std::size_t{256} << 20;
  const fs::path from = folder_ / "large.bin";
  {
    std::ofstream out(from, std::ios::binary);
    const std::string block = RandomContent(1 << 20, 7);
    for (std::size_t written = 0; written < kSize; written += block.size()) out << block;
  }
  measure::PosixFileSystem fallback(support::CallsWithRefusedSendFile());
  const struct {
    const char* name;
    measure::FileSystem& fileSystem;
  } cases[] = {{"sendfile", posix_}, {"read/write fall-back", fallback}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ResetPeakResidentSet());
    const long before = StatusKibibytes("VmRSS");
    ASSERT_GT(before, 0);

    Run(from.string(), (folder_ / "copy.bin").string(), c.fileSystem);

    const long growth = StatusKibibytes("VmHWM") - before;
    EXPECT_LT(growth, 16 * 1024) << "the peak resident set grew by " << growth << " KiB";
    EXPECT_EQ(fs::file_size(folder_ / "copy.bin"), kSize);
  }
}

}  // namespace
}  // namespace faults
