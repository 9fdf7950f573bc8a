// A running copy's count read on a thread of its own, so that whoever asks never waits for it.
#include "measure/count_reader.h"

#include <atomic>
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
  std::atomic<std::int64_t> latest{-1};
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
      const std::int64_t count = read();
      lock.lock();
      reading = false;
      latest = count;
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

std::int64_t CountReader::Latest() noexcept {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->asked = true;
  }
  shared_->wanted.notify_one();
  return shared_->latest;
}

}  // namespace measure
