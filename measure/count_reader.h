// A running copy's count read on a thread of its own, so that whoever asks never waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace measure {

/// How far a running copy had got when its count was last read.
struct CountReading {
  /// Bytes written by then, -1 where that cannot be told (yet).
  std::int64_t bytes = -1;
  /// When the reading was taken, on the steady clock.
  std::chrono::steady_clock::time_point at{};
};

/// Reads a count, such as a copy's size, on a thread of its own whenever it is asked for: a file
/// system that is slow to answer, or stopped answering, keeps only that thread waiting, never the
/// window that asks.
class CountReader {
 public:
  /// Reads with read, which must stay callable as long as a reading under way may take, also
  /// past the reader's end; it may throw nothing.
  explicit CountReader(std::function<std::int64_t()> read);
  /// Ends the reading thread, after a reading under way if it ends within moments; one stuck in
  /// a reading is left to end by itself once it returns.
  ~CountReader();
  CountReader(const CountReader&) = delete;
  CountReader& operator=(const CountReader&) = delete;

  /// The count last read and when (-1 before the first reading is in); asks for a fresh one.
  /// From any thread; never waits for a reading.
  CountReading Latest() noexcept;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace measure
