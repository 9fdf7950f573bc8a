// Reading the mount table from lines kernels really printed, kept as they were in mount_tables/:
// one file a kernel, taken from /proc/self/mountinfo with the mounts each line's name says.
#include "measure/posix/mount_table.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files.h"

namespace {

namespace fs = std::filesystem;

using measure::MountLine;
using Texts = std::vector<std::string>;

// The build has to define this macro. The first test reads everything in the folder as a mount
// table, so a file of another kind put there makes that test fail.
const fs::path kTables = LUMINAKA_MOUNT_TABLES;

// Splits without any parsing, so its count can be held against the reader's. A final newline adds
// no empty line, but an empty line in between counts: "a\nb\n" gives two lines, "a\n\nb" three. An
// empty file gives none.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  const std::string text = support::ReadFile(file);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // Without a last newline, end is npos and the length is far too large; substr cuts it to what
    // is left, so the last line still comes out whole.
    lines.push_back(text.substr(start, end - start));
    // npos + 1 would wrap round to 0 and start the loop over from the first line without end.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Finds a mount by the id in its line's first field. The pointer leads into the caller's vector,
// so it is good only while that vector lives and does not change; an id not in the table gives
// null.
const MountLine* Numbered(const std::vector<MountLine>& mounts, std::uint64_t id) {
  for (const MountLine& mount : mounts) {
    if (mount.id == id) return &mount;
  }
  return nullptr;
}

// Every line of every kernel's table is a mount, once, its optional fields, however many, passed
// over to the file system's type.
TEST(MountTable, ReadsEveryLineOfEveryKernelsTable) {
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kTables)) {
    ++files;
    const std::vector<MountLine> mounts = measure::ReadMountTable(entry.path().string());
    // A line the reader refuses leaves its list shorter than the file, so equal counts show that
    // nothing was dropped.
    EXPECT_EQ(mounts.size(), Lines(entry.path()).size()) << entry.path();
    std::set<std::uint64_t> ids;
    for (const MountLine& mount : mounts) {
      EXPECT_TRUE(ids.insert(mount.id).second) << entry.path() << ": " << mount.id;
      EXPECT_TRUE(mount.mountPoint.starts_with('/')) << entry.path() << ": " << mount.id;
      // The source is left out of this check because it may rightly be empty, as mount 87 shows in
      // the next test.
      EXPECT_FALSE(mount.type.empty() || mount.superOptions.empty())
          << entry.path() << ": " << mount.id;
    }
  }
  // With an empty folder the loop would check nothing and the test would still pass.
  EXPECT_GE(files, 1);
}

TEST(MountTable, TakesEachFieldAsTheKernelWasGivenIt) {
  const struct {
    std::uint64_t id;
    const char* shows;  // what the line holds
    // Filled by position: id, device, root, mount point, type, source, super options. Several
    // neighbours are strings, so a changed order of fields in MountLine could still compile and
    // compare the wrong ones.
    MountLine line;
  } cases[] = {
      {48,
       "the root, no optional fields",
       {48,
        "254:0",
        "/",
        "/",
        "ext4",
        "/dev/vda",
        {"rw", "discard", "no_prefetch_block_bitmaps", "resv_strict", "resuid=65534",
         "resgid=65534"}}},
      {87, "an empty source", {87, "0:52", "/", "/tmp/table/e", "tmpfs", "", {"rw"}}},
      {91,
       "a bound folder, two optional fields",
       {91, "0:41", "/lower", "/tmp/table/slave", "tmpfs", "tmpfs", {"rw"}}},
      {92,
       "a tab in the mount point, a space in the source",
       {92, "0:55", "/", "/tmp/table/tab\there", "tmpfs", "my source", {"rw"}}},
      {93,
       "a newline in the mount point, a hash and a backslash in the source",
       {93, "0:56", "/", "/tmp/table/new\nline", "tmpfs", "#hash\\back", {"rw"}}},
      {94,
       "a backslash in the mount point",
       {94, "0:57", "/", "/tmp/table/back\\slash", "tmpfs", "tmpfs", {"rw"}}},
      {88,
       "ext4 through fuse2fs",
       {88,
        "0:53",
        "/",
        "/tmp/table/fuse2fs",
        "fuse.ext4",
        "/dev/loop3",
        {"rw", "user_id=0", "group_id=0"}}},
      {86,
       "an overlay of an empty source, a space and an escaped colon in its layers",
       {86,
        "0:50",
        "/",
        "/tmp/table/m-escaped",
        "overlay",
        "",
        {"rw", "lowerdir=/tmp/table/lo\\:wer::/tmp/table/data", "upperdir=/tmp/table/with space/up",
         "workdir=/tmp/table/with space/work", "uuid=on"}}},
  };
  // The ids in the cases belong to this one table. The vector must stay alive through the loop,
  // since Numbered points into it.
  const std::vector<MountLine> mounts =
      measure::ReadMountTable((kTables / "linux-6.18.txt").string());
  for (const auto& c : cases) {
    const MountLine* mount = Numbered(mounts, c.id);
    // Has to stop the test, not just record a failure, as the next lines go through the pointer.
    ASSERT_NE(mount, nullptr) << c.shows;
    EXPECT_EQ(mount->device, c.line.device) << c.shows;
    EXPECT_EQ(mount->root, c.line.root) << c.shows;
    EXPECT_EQ(mount->mountPoint, c.line.mountPoint) << c.shows;
    EXPECT_EQ(mount->type, c.line.type) << c.shows;
    EXPECT_EQ(mount->source, c.line.source) << c.shows;
    // Compares the options in order and as whole texts. For mount 86, lowerdir keeps its "\:" and
    // "::" here; taking it apart is left to OverlayLayers.
    EXPECT_EQ(mount->superOptions, c.line.superOptions) << c.shows;
  }
}

// Mount 86 shows the rules: its upperdir comes first, then lowerdir split at the colons that no
// backslash precedes. "lo\:wer::/tmp/table/data" thus ends as "lo:wer" and the data layer, the gap
// in "::" making no layer of its own, and workdir is not listed. A colon in an upper layer
// separates nothing, so "st:ck/up" stays whole, and relative paths stay relative.
TEST(MountTable, NamesAnOverlaysLayersAsTheyWereTyped) {
  const struct {
    std::uint64_t id;
    const char* shows;
    Texts layers;
  } cases[] = {
      {73, "relative paths, a colon in the upper layer", {"st:ck/up", "lower"}},
      {77,
       "a path through a link, an escaped colon in a lower layer",
       {"link/up", "lower", "lo:wer"}},
      {82,
       "layers added one by one, a colon in one of them",
       {"/tmp/table/st:ck/up2", "/tmp/table/lo:wer", "lower", "data"}},
      {86,
       "a data layer after \"::\", a space in the upper layer",
       {"/tmp/table/with space/up", "/tmp/table/lo:wer", "/tmp/table/data"}},
      {48, "no overlay", {}},
  };
  const std::vector<MountLine> mounts =
      measure::ReadMountTable((kTables / "linux-6.18.txt").string());
  for (const auto& c : cases) {
    const MountLine* mount = Numbered(mounts, c.id);
    ASSERT_NE(mount, nullptr) << c.shows;
    // A mount that is no overlay gives an empty list, as mount 48 does with its ext4.
    EXPECT_EQ(measure::OverlayLayers(*mount), c.layers) << c.shows;
  }
}

// Lines the device lab's guest kernel (Debian 12's 6.1) printed for its shares and media, each
// as it was; the whole table it printed is in mount_tables/ with the others.
TEST(MountTable, TakesTheSharesAndMediaOfTheLabsKernelAsPrinted) {
  // Id 94 stands in several of these lines, so they could not be looked up by id as one table;
  // each is parsed alone.
  const struct {
    const char* line;
    const char* type;
    const char* source;
    const char* device;
  } cases[] = {
      {"104 27 0:45 / /mnt/nfs rw,relatime shared:55 - nfs4 127.0.0.1:/srv/internal/nfs "
       "rw,vers=4.2,rsize=262144,wsize=262144,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec="
       "sys,clientaddr=127.0.0.1,local_lock=none,addr=127.0.0.1",
       "nfs4", "127.0.0.1:/srv/internal/nfs", "0:45"},
      {"100 27 0:42 / /mnt/smb rw,relatime shared:57 - cifs //127.0.0.1/lab "
       "rw,vers=3.1.1,cache=strict,username=root,uid=0,noforceuid,gid=0,noforcegid,addr=127.0.0."
       "1,file_mode=0755,dir_mode=0755,soft,nounix,serverino,mapposix,rsize=4194304,wsize="
       "4194304,bsize=1048576,echo_interval=60,actimeo=1,closetimeo=1",
       "cifs", "//127.0.0.1/lab", "0:42"},
      {"94 27 8:1 / /mnt/medium rw,relatime shared:51 - vfat /dev/sda1 "
       "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors="
       "remount-ro",
       "vfat", "/dev/sda1", "8:1"},
      {"94 27 8:1 / /mnt/medium rw,relatime shared:51 - exfat /dev/sda1 "
       "rw,fmask=0022,dmask=0022,iocharset=utf8,errors=remount-ro",
       "exfat", "/dev/sda1", "8:1"},
      {"94 27 8:1 / /mnt/medium rw,relatime shared:51 - fuseblk /dev/sda1 "
       "rw,user_id=0,group_id=0,allow_other,blksize=4096",
       "fuseblk", "/dev/sda1", "8:1"},
      {"94 27 253:0 / /mnt/medium rw,relatime shared:51 - ext4 /dev/mapper/labcrypt rw", "ext4",
       "/dev/mapper/labcrypt", "253:0"},
      {"94 27 179:1 / /mnt/medium rw,relatime shared:51 - vfat /dev/mmcblk0p1 "
       "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors="
       "remount-ro",
       "vfat", "/dev/mmcblk0p1", "179:1"},
      {"151 27 0:39 / /lab rw,relatime shared:58 - 9p lab "
       "rw,sync,dirsync,access=client,msize=512000,trans=virtio",
       "9p", "lab", "0:39"},
  };
  for (const auto& c : cases) {
    const std::optional<MountLine> mount = measure::ParseMountLine(c.line);
    // An empty optional must not be dereferenced below, so a refused line ends the test here.
    ASSERT_TRUE(mount.has_value()) << c.line;
    EXPECT_EQ(mount->type, c.type) << c.line;
    EXPECT_EQ(mount->source, c.source) << c.line;
    EXPECT_EQ(mount->device, c.device) << c.line;
    EXPECT_EQ(mount->superOptions.front(), "rw") << c.line;
  }
}

// What no kernel printed here, but the format allows or a damaged table may hold.
TEST(MountTable, DecodesOnceAndLeavesOutWhatIsNoMount) {
  // "\134" is an octal escape for a backslash, so "/a\134040b" becomes "/a\040b"; a second pass
  // would wrongly make a space of "\040". "\04" is a digit short and stays as it is. "\054" is a
  // comma, decoded only after the options are split, so "upperdir=/u,v" remains one option. The
  // refused lines lack the super options or the lone dash, have a field too many, or have an id or
  // parent that is no number.
  const struct {
    const char* line;
    bool read;
    const char* mountPoint;
    Texts superOptions;
  } cases[] = {
      {"30 1 8:1 / /a\\134040b rw - ext4 /dev/sda1 rw", true, "/a\\040b", {"rw"}},
      {"30 1 8:1 / /a\\04 rw - ext4 /dev/sda1 rw", true, "/a\\04", {"rw"}},
      {"30 1 0:9 / /m rw - overlay o rw,upperdir=/u\\054v,workdir=/w",
       true,
       "/m",
       {"rw", "upperdir=/u,v", "workdir=/w"}},
      {"30 1 8:1 / /a rw - ext4 /dev/sda1", false, "", {}},
      {"30 1 8:1 / /a rw ext4 /dev/sda1 rw", false, "", {}},
      {"30 1 8:1 / /a rw - ext4 /dev/sda1 rw extra", false, "", {}},
      {"x 1 8:1 / /a rw - ext4 /dev/sda1 rw", false, "", {}},
      {"30 x 8:1 / /a rw - ext4 /dev/sda1 rw", false, "", {}},
      {"", false, "", {}},
  };
  for (const auto& c : cases) {
    const std::optional<MountLine> mount = measure::ParseMountLine(c.line);
    ASSERT_EQ(mount.has_value(), c.read) << c.line;
    // Past the assert, an empty result is one the case expects, and it has no fields to compare.
    if (!mount) continue;
    EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.line;
    EXPECT_EQ(mount->superOptions, c.superOptions) << c.line;
  }
}

}  // namespace
