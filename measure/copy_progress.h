// How far a running copy is: its share, the rate its device shows and the time left at it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace measure {

/// The readings of a running copy's byte count that a window takes on its beat.
///
/// A copy onto external storage counts what reached the device, which comes in steps that may lie
/// seconds apart on a slow device: the rate is taken from one step's arrival to another's, over
/// at least two seconds and three steps, so that it neither falls to nothing between two steps
/// nor lags long behind a device that changed its speed.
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
  /// Bytes per second the copy goes at; none within the copy's first second, before anything
  /// arrived and while it is stalled.
  std::optional<double> Rate() const;
  /// Whether nothing arrived for some seconds, far longer than the copy's steps took before.
  bool Stalled() const;
  /// Seconds until the whole total is copied at that rate; none without a rate.
  std::optional<double> SecondsLeft() const;

 private:
  struct Reading {
    double seconds;
    std::int64_t bytes;
  };

  // The arrivals since the one the rate is taken from, and the seconds since the last of them.
  double SinceLast() const;
  double MeanGap() const;

  std::int64_t total_;
  // Oldest first: the readings at which the count changed, the copy's start the first of them.
  std::deque<Reading> arrivals_;
  double now_ = 0;
};

/// Keeps the time left a window shows steady enough to be read: each new figure is held within a
/// fifth of what the one before has come down to since.
class SteadyTimeLeft {
 public:
  /// The figure to show at the given seconds of the copy for the time left computed then.
  std::optional<double> Show(double seconds, std::optional<double> secondsLeft);

 private:
  std::optional<double> shown_;
  double shownAt_ = 0;
};

/// A rate in megabytes in three significant digits, fewer decimals as it grows: 1.23, 12.3, 123,
/// 1234.
std::string MegabytesFigure(double megabytes, char decimalSeparator);

/// The rate in decimal megabytes per second, in three significant digits, and the time left,
/// rounded up to the second: "12.3 MegByte/sec、残り 3:05"; the rate alone without a time.
std::string RateText(double bytesPerSecond, std::optional<double> secondsLeft,
                     char decimalSeparator);

}  // namespace measure
