// Sources that their device does not hold as they read, on loop devices: holes, preallocated
// space and compressed extents get a note on the figures, an ordinary file none.
//
// The file systems are made on loop devices and mounted in the test program's private mount
// namespace; where the sandbox refuses a loop device or a mount, or a tool is missing, the case is
// skipped with the reason.
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <optional>

#include "fault_support.h"

namespace faults {
namespace {

// A file system on a loop device over an image in the folder, mounted on a folder beside it.
class MountedImage {
 public:
  // Returns "" where it is mounted, else why not; a file system that cannot be made fails.
  std::string Make(const fs::path& folder, const std::string& type, const std::string& force,
                   std::int64_t size, const std::string& options) {
    const fs::path image = folder / (type + ".img");
    WriteFile(image, "");
    fs::resize_file(image, static_cast<std::uintmax_t>(size));
    const int status = RunProgram({"mkfs." + type, "-q", force, image.string()});
    if (status == -1) return "mkfs." + type + " is not installed";
    if (status != 0) {
      ADD_FAILURE() << "mkfs." << type << " failed";
      return "no file system";
    }
    mountPoint_ = folder / type;
    fs::create_directory(mountPoint_);
    try {
      loop_.emplace(image);
      mounted_.emplace(loop_->path(), mountPoint_, type, 0, options);
    } catch (const Refused& refused) {
      return refused.what();
    }
    return "";
  }
  const fs::path& mountPoint() const { return mountPoint_; }

 private:
  fs::path mountPoint_;
  std::optional<LoopDevice> loop_;
  std::optional<Mount> mounted_;
};

// Writes the content and waits until it is on the device, where a file system that compresses
// has decided how to store it.
void WriteSynced(const fs::path& path, const std::string& content) {
  WriteFile(path, content);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fsync(fd), 0);
  ::close(fd);
}

void Sparse(const fs::path& path) { fs::resize_file(path, 16 << 20); }

void Preallocated(const fs::path& path) {
  ASSERT_EQ(RunProgram({"fallocate", "-l", "16MiB", path.string()}), 0);
}

// A twentieth of it a hole: too little to matter.
void MostlyWritten(const fs::path& path) {
  WriteSynced(path, RandomContent(19 << 20, 7));
  fs::resize_file(path, 20 << 20);
}

void Ordinary(const fs::path& path) { WriteSynced(path, RandomContent(4 << 20, 8)); }

void Zeros(const fs::path& path) { WriteSynced(path, std::string(16 << 20, '\0')); }

void RepeatedText(const fs::path& path) {
  std::string text;
  while (text.size() < (16 << 20)) text += "luminaka copies one file and times it. ";
  WriteSynced(path, text);
}

class LayoutFaults : public FaultTest {};

TEST_F(LayoutFaults, TheNoteSaysWhenTheDeviceDoesNotHoldTheSourceAsItReads) {
  MountedImage ext4;
  MountedImage btrfs;
  if (const std::string refused = ext4.Make(folder_, "ext4", "-F", 64 << 20, "");
      !refused.empty()) {
    GTEST_SKIP() << refused;
  }
  if (const std::string refused = btrfs.Make(folder_, "btrfs", "-f", 256 << 20, "compress=zstd");
      !refused.empty()) {
    GTEST_SKIP() << refused;
  }
  const struct {
    const char* name;
    const fs::path& on;
    std::function<void(const fs::path&)> make;
    std::string note;
  } cases[] = {
      {"made with truncate", ext4.mountPoint(), Sparse, support::kUnallocatedNote},
      {"made with fallocate", ext4.mountPoint(), Preallocated, support::kUnallocatedNote},
      {"a twentieth a hole", ext4.mountPoint(), MostlyWritten, ""},
      {"ordinary", ext4.mountPoint(), Ordinary, ""},
      {"zeros, compressed", btrfs.mountPoint(), Zeros, support::kCompressedNote},
      {"repeated text, compressed", btrfs.mountPoint(), RepeatedText, support::kCompressedNote},
      {"random, not compressible", btrfs.mountPoint(), Ordinary, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = c.on / "source.bin";
    fs::remove(from);
    WriteFile(from, "");
    c.make(from);
    window_.SetNote("the note of the copy before");
    Run(from.string(), (folder_ / "copy.bin").string());
    // Without a note on the source, the line tells what both ends were: internal disks here.
    if (c.note.empty()) {
      EXPECT_NE(window_.shownNote().find("のキャッシュ → "), std::string::npos)
          << window_.shownNote();
    } else {
      EXPECT_EQ(window_.shownNote(), c.note);
    }
    EXPECT_EQ(window_.Results().at(measure::Box::EditSize), std::to_string(fs::file_size(from)));
  }
}

}  // namespace
}  // namespace faults
