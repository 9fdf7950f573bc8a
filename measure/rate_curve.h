// The rate over a whole copy: its byte count against time in a fixed number of points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace measure {

/// The bytes a copy counted at the seconds since it began.
struct CurvePoint {
  double seconds;
  std::int64_t bytes;
};

/// A stretch of a copy between two of its points.
struct CurveStretch {
  CurvePoint from;
  CurvePoint to;
  /// Bytes per second over the stretch.
  double Rate() const;
};

/// The slowest and the fastest stretch of a copy, the first of equals.
struct RateExtremes {
  CurveStretch slowest;
  CurveStretch fastest;
};

/// Where a copy's rate fell below half of its first stretch's and stayed there, and its rates
/// before and after, in bytes per second.
struct RateFall {
  CurvePoint at;
  double before;
  double after;
};

/// The readings of a copy's count over its whole run, however long it is.
///
/// The points are kept at least a spacing apart; when they reach their budget every other one
/// goes and the spacing doubles, so that the curve holds some hundreds of points over any length
/// of copy. A count only ever adds up, so dropping a point merges the stretches on its two sides.
class RateCurve {
 public:
  /// At most this many points are kept, and the latest reading.
  static constexpr std::size_t kPoints = 1024;
  /// A copy shorter than this keeps no curve: a few beats tell nothing of a device.
  static constexpr double kLeastSeconds = 2.0;

  /// A curve with its start, no bytes at second 0.
  RateCurve();

  /// Takes the count read at the given seconds since the copy began; an unknown (negative) count,
  /// a count that did not change and anything after Finish are left out.
  void Read(double seconds, std::int64_t bytes);
  /// Closes the curve with the copy's own figures, its size at the end stamp; a copy shorter than
  /// kLeastSeconds leaves the curve empty.
  void Finish(double seconds, std::int64_t bytes);
  /// Back to a curve with its start alone.
  void Clear();

  /// Oldest first: the start, the points kept, the latest reading.
  const std::vector<CurvePoint>& Points() const { return points_; }
  /// Whether there is nothing but the start.
  bool Empty() const { return points_.size() < 2; }
  /// The copy's figure in bytes per second, size over the time between its stamps; none until
  /// the curve is finished.
  std::optional<double> Average() const;
  /// The copy in stretches of a second or more, a 64th of the copy in a long one.
  std::vector<CurveStretch> Stretches() const;
  /// The slowest and the fastest stretch of two seconds or more (a 64th of a long copy) up to the
  /// last byte; none for an empty curve.
  std::optional<RateExtremes> Extremes() const;
  /// Where the rate fell below half of its first stretch's and stayed there for two stretches or
  /// more up to the last byte, the time after it left out; none where it did not.
  std::optional<RateFall> Fall() const;
  /// Takes what the copy's two ends were, as the window's note tells it.
  void Describe(std::string ends) { ends_ = std::move(ends); }
  /// What the copy's two ends were; empty until told.
  const std::string& Ends() const { return ends_; }

 private:
  void Thin();

  std::vector<CurvePoint> points_;
  double spacing_;
  // Whether the last point is the latest reading, closer to the one before than the spacing.
  bool tail_ = false;
  bool finished_ = false;
  std::string ends_;
};

/// Where the rate fell: "67.1 MB の後 21.0 → 4.19 MB/秒".
std::string RateFallText(const RateFall& fall, char decimalSeparator);

/// The points as CSV: a header, then seconds, bytes and the decimal megabytes per second since the
/// point before, with a point as the decimal separator.
std::string CurveCsv(const RateCurve& curve);

}  // namespace measure
