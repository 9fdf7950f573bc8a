// A running copy's count read on a thread of its own, so that whoever asks never waits for it.
#include "measure/count_reader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace measure {

// Held by the reader and by its thread: the thread may outlive the reader while a reading is
// stuck, and the reading's own resources (a held file) go with whichever lets go last, or with
// the reader at once where no reading is under way.
struct CountReader::Shared {
  std::function<std::int64_t()> read;
  CountReading latest;
  std::mutex mutex;
  std::condition_variable wanted;
  bool asked = false;
  bool reading = false;
  bool ended = false;

  void ReadWhenAsked() {
    std::unique_lock lock(mutex);
    for (;;) {
      wanted.wait(lock, [this] { return asked || ended; });
      if (ended) return;
      asked = false;
      reading = true;
      lock.unlock();
      // The count is at least as recent as the moment it was asked of the file system.
      const auto at = std::chrono::steady_clock::now();
      const std::int64_t count = read();
      lock.lock();
      reading = false;
      latest = {count, at};
    }
  }
};

CountReader::CountReader(std::function<std::int64_t()> read) : shared_(std::make_shared<Shared>()) {
  shared_->read = std::move(read);
  try {
    std::thread([shared = shared_] { shared->ReadWhenAsked(); }).detach();
  } catch (const std::system_error&) {
    // Where no thread can be had (a limit on processes), the count stays unknown: the copy goes
    // on without its progress rather than not at all.
  }
}

CountReader::~CountReader() {
  std::function<std::int64_t()> idle;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
    if (!shared_->reading) idle = std::move(shared_->read);
  }
  shared_->wanted.notify_one();
}

CountReading CountReader::Latest() noexcept {
  CountReading latest;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->asked = true;
    latest = shared_->latest;
  }
  shared_->wanted.notify_one();
  return latest;
}

}  // namespace measure
