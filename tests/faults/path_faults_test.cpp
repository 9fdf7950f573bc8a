// Paths as users type them, and symbolic links on either side of the copy.
//
// The path texts go to the system exactly as typed: relative ones are resolved
// against the current folder, which these cases make their own folder.
#include <unistd.h>

#include "fault_support.h"

namespace faults {
namespace {

using measure::Box;

// The current folder belongs to the whole process, so it is saved and put back around each case;
// otherwise later tests would resolve relative paths in this one's folder.
class PathFaults : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    // Has to come before the base class releases the scratch folder, which the process would
    // otherwise still stand in.
    fs::current_path(previous_);
    FaultTest::TearDown();
  }

  fs::path previous_;
};

// A relative path through nested folders, exactly length bytes long, ending in the name.
std::string PathOfLength(std::size_t length, const std::string& name) {
  std::string path;
  while (path.size() + 200 + 1 + 1 + name.size() <= length) path += std::string(200, 'd') + "/";
  // For 4000 and "copy.bin" the loop adds 19 folders of 201 bytes, slash included, 3819 in all;
  // 172 letters, a slash and the 8 bytes of the name fill the rest. The loop's condition keeps
  // this count from dropping below zero, provided the length is at least the name's plus one.
  path += std::string(length - path.size() - 1 - name.size(), 'e') + "/" + name;
  return path;
}

TEST_F(PathFaults, OddPathsAreTakenAsTyped) {
  const std::string deep = PathOfLength(4000, "copy.bin");
  ASSERT_EQ(deep.size(), 4000u);
  const struct {
    const char* name;
    std::string from, to;
    // Files whose names a trimmed, expanded or parsed path would hit.
    std::map<std::string, std::string> decoys;
  } cases[] = {
      {"Japanese names", "計測データ/元のファイル.bin", "計測データ/写し　全角の空白.bin", {}},
      {"spaces at either end",
       " source.bin ",
       "  copy.bin  ",
       {{"source.bin", "trimmed source"}, {"copy.bin", "trimmed destination"}}},
      {"leading hyphen", "-source.bin", "--copy.bin", {{"source.bin", "no option"}}},
      {"wildcards",
       "[ab]?*.bin",
       "*?.bin",
       {{"a1.bin", "matches the source"}, {"x1.bin", "matches the destination"}}},
      {"4000 bytes through nested folders",
       fs::path(deep).replace_filename("source.bin").string(),
       deep,
       {}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps one case's files out of the next one's images.
    const fs::path caseFolder = folder_ / std::to_string(index++);
    fs::create_directory(caseFolder);
    fs::current_path(caseFolder);
    if (fs::path(c.from).has_parent_path()) fs::create_directories(fs::path(c.from).parent_path());
    const std::string content = RandomContent(65536, 5);
    WriteFile(c.from, content);
    for (const auto& [name, decoy] : c.decoys) WriteFile(name, decoy);
    // Taken with the source and the decoys in place, so the copy must be the one difference
    // afterwards.
    const auto before = ImageOf(caseFolder);

    Run(c.from, c.to);

    EXPECT_TRUE(ReadFile(c.to) == content);
    auto after = ImageOf(caseFolder);
    // Image keys are paths below the case folder, so erasing by the typed text succeeds only for
    // that exact name: a copy trimmed to "copy.bin" would erase nothing and would alter the decoy.
    EXPECT_EQ(after.erase(c.to), 1u) << "the copy is not under the name as typed";
    EXPECT_EQ(after, before);
    EXPECT_EQ(window_.Results().at(Box::EditSize), "65536");
    EXPECT_EQ(window_.Results().at(Box::EditResult), "00:00:01.234");
    EXPECT_TRUE(window_.enabled());
  }
}

TEST_F(PathFaults, ALinkAsSourceCopiesItsTarget) {
  fs::create_directory("data");
  WriteFile("data/target.bin", RandomContent(5000, 6));
  fs::create_symlink("data/target.bin", "link.bin");
  const auto before = ImageOf(folder_);

  Run("link.bin", "copy.bin");

  EXPECT_FALSE(fs::is_symlink("copy.bin"));
  EXPECT_TRUE(ReadFile("copy.bin") == ReadFile("data/target.bin"));
  auto after = ImageOf(folder_);
  after.erase("copy.bin");
  EXPECT_EQ(after, before);
  EXPECT_EQ(window_.Results().at(Box::EditSize), "5000");
}

TEST_F(PathFaults, ALinkLoopCannotBeOpened) {
  // Each link names the other, so resolving either never reaches a file.
  fs::create_symlink("loop-b", "loop-a");
  fs::create_symlink("loop-a", "loop-b");
  WriteFile("copy.bin", "an earlier copy");
  ExpectFailure("loop-a", "copy.bin", CannotOpen("loop-a"));
}

TEST_F(PathFaults, ADanglingLinkAsDestinationIsReplacedNotFollowed) {
  WriteFile("source.bin", "the data");
  // The target does not exist; writing through the link would create absent.bin.
  fs::create_symlink("absent.bin", "dangling.bin");
  WriteFile("other.bin", "untouched");

  Run("source.bin", "dangling.bin");

  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("dangling.bin")));
  EXPECT_EQ(ReadFile("dangling.bin"), "the data");
  EXPECT_FALSE(fs::exists(fs::symlink_status("absent.bin")));
  EXPECT_EQ(ReadFile("source.bin"), "the data");
  EXPECT_EQ(ReadFile("other.bin"), "untouched");
  // The source, the replaced link and other.bin: a leftover temporary file would make a fourth.
  EXPECT_EQ(ImageOf(folder_).size(), 3u);
}

}  // namespace
}  // namespace faults
