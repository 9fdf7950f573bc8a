// Reading a count on a thread of its own: the asker never waits, not even for a reading that is
// stuck, and what the reading holds is let go as soon as nothing can read any more.
#include "measure/count_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <semaphore>

namespace {

using namespace std::chrono_literals;

// The reading once its count is the expected one, or the last one seen within a few seconds.
measure::CountReading Settled(measure::CountReader& reader, std::int64_t expected) {
  const auto giveUp = std::chrono::steady_clock::now() + 5s;
  measure::CountReading reading = reader.Latest();
  while (reading.bytes != expected && std::chrono::steady_clock::now() < giveUp) {
    reading = reader.Latest();
  }
  return reading;
}

// A reading that blocks until let go, as one on a file system that stopped answering; it holds
// a resource whose end shows when the reading is let go of.
struct StuckReading {
  std::binary_semaphore entered{0};
  std::binary_semaphore answer{0};
  std::shared_ptr<int> held = std::make_shared<int>(0);

  std::function<std::int64_t()> Read() {
    return [this, held = held] {
      entered.release();
      answer.acquire();
      return std::int64_t{7};
    };
  }
};

TEST(CountReaderTest, TheCountIsUnknownUntilReadAndThenFollowsTheSource) {
  std::atomic<std::int64_t> source{3};
  measure::CountReader reader([&source] { return source.load(); });
  // Asked for the first time, nothing has been read yet.
  EXPECT_EQ(reader.Latest().bytes, -1);
  const measure::CountReading first = Settled(reader, 3);
  EXPECT_EQ(first.bytes, 3);
  source = 4000;
  const measure::CountReading later = Settled(reader, 4000);
  EXPECT_EQ(later.bytes, 4000);
  // Stamped when it was read, which a window's curve pairs the count with.
  EXPECT_GT(later.at, first.at);
  EXPECT_LE(later.at, std::chrono::steady_clock::now());
}

TEST(CountReaderTest, AStuckReadingHoldsNeitherTheAskerNorTheReadersEnd) {
  StuckReading stuck;
  const std::weak_ptr<int> held = stuck.held;
  {
    measure::CountReader reader(stuck.Read());
    stuck.held.reset();
    EXPECT_EQ(reader.Latest().bytes, -1);
    stuck.entered.acquire();
    // The asker gets what was last read at once, however often it asks.
    for (int asks = 0; asks < 100; ++asks) EXPECT_EQ(reader.Latest().bytes, -1);
  }
  // The reader has ended; its stuck reading still holds what it reads with.
  EXPECT_FALSE(held.expired());
  stuck.answer.release();
  const auto giveUp = std::chrono::steady_clock::now() + 5s;
  while (!held.expired() && std::chrono::steady_clock::now() < giveUp) {
  }
  EXPECT_TRUE(held.expired()) << "the reading kept its resources after it returned";
}

TEST(CountReaderTest, AnIdleReaderLetsGoOfWhatItReadsWithAtItsEnd) {
  auto resource = std::make_shared<int>(0);
  const std::weak_ptr<int> held = resource;
  {
    measure::CountReader reader(
        [resource = std::move(resource)] { return std::int64_t{*resource}; });
    EXPECT_EQ(Settled(reader, 0).bytes, 0);
  }
  // A held destination file closes with the reader, before anything else is done with the file.
  EXPECT_TRUE(held.expired());
}

}  // namespace
