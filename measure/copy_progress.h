// How far a running copy is: its share, the rate of its last seconds and the time left at it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace measure {

/// The readings of a running copy's byte count that a window takes on its beat.
class CopyProgress {
 public:
  /// A copy of total bytes, none of them copied at second 0.
  explicit CopyProgress(std::int64_t total);

  /// Takes the count read at the given seconds since the copy began; an unknown (negative) count
  /// is left out.
  void Read(double seconds, std::int64_t bytes);

  /// The share of the total copied, 0 to 1.
  double Share() const;
  /// The whole percent of the total copied, 0 to 100.
  int Percent() const;
  /// Bytes per second over the last two seconds or so; none within the copy's first second.
  std::optional<double> Rate() const;
  /// Seconds until the whole total is copied at that rate; none without a rate or at rate 0.
  std::optional<double> SecondsLeft() const;

 private:
  struct Reading {
    double seconds;
    std::int64_t bytes;
  };

  std::int64_t total_;
  // Oldest first: the last reading at least the rate's span old, and every one after it.
  std::deque<Reading> readings_;
};

/// The rate in decimal megabytes per second, in three significant digits, and the time left,
/// rounded up to the second: "12.3 MegByte/sec、残り 3 分 5 秒"; the rate alone without a time.
std::string RateText(double bytesPerSecond, std::optional<double> secondsLeft,
                     char decimalSeparator);

}  // namespace measure
