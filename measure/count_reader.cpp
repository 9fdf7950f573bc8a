// A running copy's count read on a thread of its own, so that whoever asks never waits for it.
#include "measure/count_reader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace measure {

namespace {

// How long the reader's end waits for a reading under way, which on a file system that answers
// takes microseconds: then what it reads with (a held file) goes with the reader, and no file of
// the copy stays open after it. A reading stuck longer is left to let go by itself.
constexpr std::chrono::milliseconds kReadingEnds{50};

}  // namespace

// Held by the reader and by its thread: the thread may outlive the reader while a reading is
// stuck, and the reading's own resources then go with whichever lets go last.
struct CountReader::Shared {
  std::function<std::int64_t()> read;
  CountReading latest;
  std::mutex mutex;
  std::condition_variable wanted;
  std::condition_variable readingDone;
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
      readingDone.notify_all();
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
    std::unique_lock lock(shared_->mutex);
    shared_->ended = true;
    shared_->readingDone.wait_for(lock, kReadingEnds, [this] { return !shared_->reading; });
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
