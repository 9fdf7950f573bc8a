// The file-system port over POSIX: each operation handed to the unit that does that job.
#include "measure/file_system.h"

#include "measure/destination_copy.h"
#include "measure/source_restore.h"

namespace measure {

// Forwards each file operation to a free function of the namespace, adding the state the object
// holds. The system calls in calls_ go to every operation but KeepDestination, systemRoot_ goes to
// the two that open files, and stop_ goes to the device preparation and the copy. Nothing is
// caught here, so what a unit throws passes straight to the caller.
SourceFile PosixFileSystem::OpenForSize(const std::string& path) {
  return OpenSource(path, calls_, systemRoot_);
}

DestinationKind PosixFileSystem::ExamineDestination(const std::string& path,
                                                    const SourceFile& source) {
  // The qualifier is needed: inside the member the bare name finds the member itself, which hides
  // the namespace's function.
  return measure::ExamineDestination(path, source, calls_);
}

// The result of unlink is dropped, so a caller cannot tell from this call whether the name went. A
// symbolic link is removed itself, not its target.
void PosixFileSystem::DeleteFile(const std::string& path) { calls_.unlink(path.c_str()); }

nlink_t PosixFileSystem::LinkCount(const SourceFile& source) {
  return measure::LinkCount(source, calls_);
}

std::string PosixFileSystem::RestoreSource(const SourceFile& source,
                                           const std::string& removedPath) {
  return measure::RestoreSource(source, removedPath, calls_);
}

DestinationFile PosixFileSystem::OpenDestination(const std::string& path,
                                                 const SourceFile& source) {
  return measure::OpenDestination(path, source, calls_, systemRoot_);
}

void PosixFileSystem::ReadFromDevice(const SourceFile& source, const DestinationFile& destination) {
  // Takes the same stop_ as CopyFile, so one stop state serves both steps.
  measure::ReadFromDevice(source, destination, calls_, stop_);
}

std::int64_t PosixFileSystem::CopyFile(const SourceFile& source, DestinationFile& destination,
                                       std::int64_t limit) {
  return measure::CopyFile(source, destination, limit, calls_, stop_);
}

std::int64_t PosixFileSystem::WrittenSize(const DestinationFile& destination) noexcept {
  return measure::WrittenSize(destination, calls_);
}

Discarded PosixFileSystem::DiscardDestination(DestinationFile& destination) noexcept {
  return measure::DiscardDestination(destination, calls_);
}

void PosixFileSystem::KeepDestination(DestinationFile& destination) noexcept {
  measure::KeepDestination(destination);
}

}  // namespace measure
