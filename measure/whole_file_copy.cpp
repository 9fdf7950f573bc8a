// The whole-file copy the measurement times.
//
// The kernel moves the data with sendfile, which copies between any two file
// systems and never clones: a clone or a server-side copy would finish without
// moving the data, and the figure would stop being a transfer speed. One
// sendfile call moves at most about 2 GiB, so it runs in a loop; only where the
// kernel refuses sendfile for these files do we move the data ourselves.
#include "whole_file_copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include "descriptor.h"
#include "errors.h"

namespace measure {
namespace {

constexpr std::size_t kLargestSendFile = 0x7ffff000;

ssize_t SystemSendFile(int outFd, int inFd, off_t* offset, std::size_t count) {
  return ::sendfile(outFd, inFd, offset, count);
}
ssize_t SystemRead(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t SystemWrite(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

// The reason a copy failed, as the errno it failed with.
struct CopyFailure {
  int errorNumber;
};

// Removes the destination again unless the copy completed, but only when this
// copy created it: an entry that was there before is not ours to delete.
class CreatedFile {
 public:
  CreatedFile(const std::string& path, bool created) : path_(path), created_(created) {}
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  ~CreatedFile() {
    if (created_ && !kept_) ::unlink(path_.c_str());
  }
  void Keep() { kept_ = true; }

 private:
  const std::string& path_;
  bool created_;
  bool kept_ = false;
};

Descriptor OpenSource(const std::string& fromPath, struct stat& status) {
  Descriptor source(::open(fromPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (source.get() < 0) throw CopyFailure{errno};
  if (::fstat(source.get(), &status) != 0) throw CopyFailure{errno};
  if (!S_ISREG(status.st_mode)) throw CopyFailure{S_ISDIR(status.st_mode) ? EISDIR : EINVAL};
  return source;
}

// Opens the destination; tells whether this call created it.
int OpenDestination(const std::string& toPath, mode_t mode, bool& created) {
  int fd = ::open(toPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::open(toPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw CopyFailure{errno};
  return fd;
}

void WriteAll(int fd, const char* data, std::size_t count, const CopyCalls& calls) {
  while (count > 0) {
    const ssize_t written = calls.write(fd, data, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw CopyFailure{errno};
    }
    data += written;
    count -= static_cast<std::size_t>(written);
  }
}

void ReadWriteLoop(int inFd, int outFd, const CopyCalls& calls) {
  const auto buffer = std::make_unique<char[]>(kFallbackBufferSize);
  for (;;) {
    const ssize_t got = calls.read(inFd, buffer.get(), kFallbackBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CopyFailure{errno};
    }
    if (got == 0) return;
    WriteAll(outFd, buffer.get(), static_cast<std::size_t>(got), calls);
  }
}

// Both descriptors advance with every call, so the fall-back carries on
// exactly where sendfile stopped.
void MoveData(int inFd, int outFd, const CopyCalls& calls) {
  for (;;) {
    const ssize_t sent = calls.sendFile(outFd, inFd, nullptr, kLargestSendFile);
    if (sent > 0) continue;
    if (sent == 0) return;
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOSYS) return ReadWriteLoop(inFd, outFd, calls);
    throw CopyFailure{errno};
  }
}

}  // namespace

const CopyCalls& SystemCopyCalls() {
  static constexpr CopyCalls calls{SystemSendFile, SystemRead, SystemWrite};
  return calls;
}

void CopyWholeFile(const std::string& fromPath, const std::string& toPath, const CopyCalls& calls) {
  try {
    struct stat status {};
    const Descriptor source = OpenSource(fromPath, status);
    bool created = false;
    Descriptor destination(OpenDestination(toPath, status.st_mode & 0777, created));
    CreatedFile guard(toPath, created);
    MoveData(source.get(), destination.get(), calls);
    if (destination.Close() != 0 && errno != EINTR) throw CopyFailure{errno};
    guard.Keep();
  } catch (const CopyFailure& failure) {
    throw ECopyError(FormatMessage("ファイル %s を %s にコピーできません (%s)",
                                   {fromPath, toPath, ReasonText(failure.errorNumber)}));
  }
}

std::string ReasonText(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return "ファイルまたはフォルダーが見つかりません";
    case EACCES:
    case EPERM:
      return "アクセスが拒否されました";
    case ENOSPC:
      return "ディスクの空き領域が足りません";
    case EDQUOT:
      return "ディスクの使用量の上限を超えました";
    case EROFS:
      return "読み取り専用のファイルシステムです";
    case EISDIR:
      return "フォルダーです";
    case ENOTDIR:
      return "パスの途中にフォルダーでないものがあります";
    case ENAMETOOLONG:
      return "パスが長すぎます";
    case ELOOP:
      return "シンボリックリンクの階層が深すぎます";
    case EFBIG:
      return "ファイルが大きすぎます";
    case EIO:
      return "入出力エラーが起きました";
    default: {
      char buffer[256];
      return std::string(strerror_r(errorNumber, buffer, sizeof buffer));
    }
  }
}

}  // namespace measure
