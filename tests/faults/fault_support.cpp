// The shared pieces of the fault cases: folders, their images and the copy run.
#include "fault_support.h"

#include <unistd.h>
#include <algorithm>
#include <sstream>

namespace faults {

std::map<std::string, std::string> ImageOf(const fs::path& folder) {
  std::map<std::string, std::string> image;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Looks at the entry itself, not at what it points to, so a link swapped for a plain file
    // shows as a change and a dangling link is described like any other.
    const fs::file_status status = entry.symlink_status();
    std::ostringstream description;
    description << std::oct << static_cast<unsigned>(status.permissions()) << ' ';
    if (fs::is_symlink(status)) {
      description << "link to " << fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      description << "folder";
    } else if (!fs::is_regular_file(status)) {
      // Opening a FIFO or a device to read it could block or change it.
      description << "node of type " << static_cast<int>(status.type());
    } else {
      description << "file " << ReadFile(entry.path());
    }
    // Keys are relative and leave out the folder itself: a file in a subfolder is keyed
    // "data/target.bin", so a test can erase an entry by the path it typed.
    image[entry.path().lexically_relative(folder).string()] = description.str();
  }
  return image;
}

void FaultTest::SetUp() {
  // Parameterised cases are named "Case/0"; the slash would make a subfolder.
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  scratch_.emplace("luminaka-faults-" + name);
  folder_ = scratch_->path();
}

void FaultTest::TearDown() { scratch_.reset(); }

void FaultTest::Run(const std::string& from, const std::string& to,
                    measure::FileSystem& fileSystem) {
  window_.SetPaths(from, to);
  // Two readings, 0 and 1234 by default; their difference is shown as 00:00:01.234.
  support::ScriptedClock clock({0, elapsedMilliseconds_});
  measure::RunCopy(state_, window_, fileSystem, clock, {':', '.'});
}

void FaultTest::Run(const std::string& from, const std::string& to) { Run(from, to, posix_); }

void FaultTest::ExpectFailure(const std::string& from, const std::string& to,
                              const std::string& message) {
  // Covers the whole folder, so a leftover temporary file fails the comparison too, not only a
  // changed source or destination. Paths outside folder_ are not watched.
  const auto before = ImageOf(folder_);
  try {
    Run(from, to);
    ADD_FAILURE() << "the run did not fail";
  } catch (const measure::Exception& error) {
    // An exception of another type is not caught here and ends the test before the checks below.
    EXPECT_EQ(error.what(), message);
  }
  EXPECT_EQ(ImageOf(folder_), before) << "the source or the destination folder changed";
  EXPECT_EQ(window_.Results(), kEarlierResults);
  EXPECT_TRUE(window_.enabled());
}

}  // namespace faults
