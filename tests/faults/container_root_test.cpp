// A container's root, laid out as a rootful engine lays it out: an overlay whose layers lie on
// the host in a folder the container cannot see, and files bound in from beside them.
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "fault_support.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/storage_kind.h"

namespace faults {
namespace {

class ContainerRoot : public FaultTest {};

std::string KindName(measure::StorageKind kind) {
  return kind == measure::StorageKind::Internal   ? "internal"
         : kind == measure::StorageKind::External ? "external"
                                                  : "network";
}

// Mounts or fails with the reason.
std::string Mounted(const std::string& source, const fs::path& target, const char* type,
                    unsigned long flags, const std::string& options) {
  if (::mount(source.c_str(), target.c_str(), type, flags,
              options.empty() ? nullptr : options.c_str()) == 0) {
    return "";
  }
  return "cannot mount " + source + " on " + target.string() + ": " + std::strerror(errno);
}

// In a mount namespace of the calling process's own, makes the container's root in the host
// folder and turns into it; tells, for a file of the image's and one written in the container,
// the storage the port finds, or why the machine refused.
std::string StorageInContainer(const fs::path& host, bool hostFiles) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (std::string failed = Mounted("", "/", nullptr, MS_REC | MS_PRIVATE, ""); !failed.empty()) {
    return failed;
  }
  const fs::path layers = host / "var/lib/docker/overlay2";
  for (const char* folder : {"l/usr/bin", "x/diff", "x/work"})
    fs::create_directories(layers / folder);
  WriteFile(layers / "l/usr/bin/tool", "tool");
  const fs::path container = host / "var/lib/docker/containers/c";
  fs::create_directories(container);
  WriteFile(container / "hostname", "c\n");
  const fs::path root = host / "root";
  fs::create_directory(root);
  if (std::string failed = Mounted("overlay", root, "overlay", 0,
                                   "lowerdir=" + (layers / "l").string() +
                                       ",upperdir=" + (layers / "x/diff").string() +
                                       ",workdir=" + (layers / "x/work").string());
      !failed.empty()) {
    return failed;
  }
  for (const char* folder : {"etc", "proc", "sys", "tmp", ".old"})
    fs::create_directory(root / folder);
  std::vector<std::pair<fs::path, fs::path>> binds = {{"/proc", root / "proc"},
                                                      {"/sys", root / "sys"}};
  if (hostFiles) {
    WriteFile(root / "etc/hostname", "");
    binds.emplace_back(container / "hostname", root / "etc/hostname");
  }
  for (const auto& [from, onto] : binds) {
    if (std::string failed = Mounted(from, onto, nullptr, MS_BIND | MS_REC, ""); !failed.empty()) {
      return failed;
    }
  }
  if (::chdir(root.c_str()) != 0 || ::syscall(SYS_pivot_root, ".", ".old") != 0 ||
      ::chdir("/") != 0 || ::umount2("/.old", MNT_DETACH) != 0) {
    return std::string("pivot_root: ") + std::strerror(errno);
  }
  std::string kinds;
  for (const char* file : {"/usr/bin/tool", "/tmp/written"}) {
    const measure::Descriptor held(::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (held.get() < 0) return std::string("open ") + file + ": " + std::strerror(errno);
    kinds += (kinds.empty() ? "" : " ") +
             KindName(measure::StorageOfFile(held.get(), measure::RealSystemCalls()).kind);
  }
  return kinds;
}

// The container's files lie where its layers do, on the host's disk: internal, as the host's
// own files are, both those of the image and those the container writes. Without a file bound
// from the host nothing tells where the layers are, and the copy goes as onto external storage.
TEST_F(ContainerRoot, LiesOnTheDiskThatHoldsItsLayers) {
  if (::geteuid() != 0) GTEST_SKIP() << "a container's root takes mounts, which need root";
  if (measure::StorageOfFile(
          measure::Descriptor(::open(folder_.c_str(), O_RDONLY | O_CLOEXEC)).get(),
          measure::RealSystemCalls())
          .kind != measure::StorageKind::Internal) {
    GTEST_SKIP() << "the temporary folder does not lie on an internal disk";
  }
  // Debian 13 mounts a tmpfs on /tmp: layers there lie on no disk a bound file could point to.
  struct statfs temporary = {};
  if (::statfs(folder_.c_str(), &temporary) == 0 && temporary.f_type == TMPFS_MAGIC) {
    GTEST_SKIP() << "the temporary folder is a tmpfs, so the layers there lie on no disk";
  }
  const struct {
    bool hostFiles;
    const char* kinds;
  } cases[] = {{true, "internal internal"}, {false, "external external"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostFiles ? "files bound from the host" : "nothing bound");
    const fs::path host = folder_ / (c.hostFiles ? "bound" : "unbound");
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      std::string told;
      try {
        told = StorageInContainer(host, c.hostFiles);
      } catch (const std::exception& error) {
        told = error.what();
      }
      (void)!::write(report[1], told.data(), told.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string told;
    char buffer[256];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
      told.append(buffer, got);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (told.find("cannot") == 0 || told.find("unshare") == 0) GTEST_SKIP() << told;
    EXPECT_EQ(told, c.kinds);
  }
}

}  // namespace
}  // namespace faults
