// The kept points of a copy's count, their stretches, where the rate fell, and their CSV.
#include "measure/rate_curve.h"

#include <algorithm>
#include <span>

#include "measure/copy_progress.h"
#include "measure/decimal_text.h"
#include "measure/errors.h"
#include "measure/messages.h"

namespace measure {
namespace {

// Closer than the window's beat: every reading of a short copy is kept.
constexpr double kFirstSpacing = 0.05;
// A stretch holds many of a written-through copy's steps, so that its rate is the device's and not
// that of the beat the steps were seen on.
constexpr double kLeastStretch = 1.0;
constexpr double kStretchesPerCopy = 64;
// The slowest and the fastest stretch span this much at least: a second holds so few of a
// written-through copy's steps that the beat it is read on shifts its rate by a step or two.
constexpr double kLeastExtremeStretch = 2.0;
// The rate fell where it went below this share of the first stretch's.
constexpr double kFallShare = 0.5;
// Slow stretches at the end that make a fall: a device that slowed stays slow.
constexpr std::size_t kLeastSlowStretches = 2;

constexpr double kMega = 1'000'000;
constexpr double kGiga = 1'000'000'000;

double RateBetween(const CurvePoint& from, const CurvePoint& to) {
  const double seconds = to.seconds - from.seconds;
  if (seconds <= 0) return 0;
  return static_cast<double>(to.bytes - from.bytes) / seconds;
}

std::string AmountText(std::int64_t bytes, char decimalSeparator) {
  const auto amount = static_cast<double>(bytes);
  if (amount < kGiga) {
    return FormatMessage(kAmountMegabytesText, {MegabytesFigure(amount / kMega, decimalSeparator)});
  }
  return FormatMessage(kAmountGigabytesText, {MegabytesFigure(amount / kGiga, decimalSeparator)});
}

// Stretches of at least the given seconds, a 64th of the copy in a long one.
double LeastStretch(const std::vector<CurvePoint>& points, double seconds) {
  return std::max(seconds, points.back().seconds / kStretchesPerCopy);
}

// The points up to the last byte: the time after it (the close, the name, a share's commit) moved
// nothing, and tells nothing of how fast the device wrote.
std::span<const CurvePoint> MovingPoints(std::span<const CurvePoint> points) {
  while (points.size() > 2 && points[points.size() - 2].bytes == points.back().bytes) {
    points = points.first(points.size() - 1);
  }
  return points;
}

// The points in stretches of at least the given seconds; a rest of half of that or more stands
// alone where it may, a shorter one goes with the stretch before it.
std::vector<CurveStretch> StretchesOf(std::span<const CurvePoint> points, double least,
                                      bool restMayStandAlone) {
  std::vector<CurveStretch> stretches;
  CurvePoint from = points.front();
  for (const CurvePoint& point : points) {
    if (point.seconds - from.seconds < least) continue;
    stretches.push_back({from, point});
    from = point;
  }
  const CurvePoint& last = points.back();
  if (from.seconds == last.seconds) return stretches;
  if (stretches.empty() || (restMayStandAlone && last.seconds - from.seconds >= least / 2)) {
    stretches.push_back({from, last});
  } else {
    stretches.back().to = last;
  }
  return stretches;
}

// The knee between two points: the one standing furthest above the straight line between them,
// where a fast stretch turns into a slow one.
CurvePoint KneeBetween(std::span<const CurvePoint> points, const CurvePoint& from,
                       const CurvePoint& to) {
  const double slope = RateBetween(from, to);
  CurvePoint knee = from;
  double highest = 0;
  for (const CurvePoint& point : points) {
    if (point.seconds <= from.seconds || point.seconds >= to.seconds) continue;
    const double height =
        static_cast<double>(point.bytes - from.bytes) - slope * (point.seconds - from.seconds);
    if (height > highest) {
      highest = height;
      knee = point;
    }
  }
  return knee;
}

}  // namespace

double CurveStretch::Rate() const { return RateBetween(from, to); }

RateCurve::RateCurve() { Clear(); }

void RateCurve::Read(double seconds, std::int64_t bytes) {
  if (bytes < 0 || finished_ || bytes == points_.back().bytes) return;
  if (tail_) points_.pop_back();
  tail_ = seconds - points_.back().seconds < spacing_;
  points_.push_back({seconds, bytes});
  if (!tail_ && points_.size() >= kPoints) Thin();
}

void RateCurve::Finish(double seconds, std::int64_t bytes) {
  if (seconds < kLeastSeconds) {
    Clear();
    return;
  }
  // The end stamp is on the wall clock, the readings on the steady one: none may lie beyond it.
  while (points_.size() > 1 && points_.back().seconds >= seconds) points_.pop_back();
  points_.push_back({seconds, bytes});
  tail_ = false;
  finished_ = true;
}

void RateCurve::Clear() {
  points_.clear();
  points_.reserve(kPoints + 1);
  points_.push_back({0, 0});
  spacing_ = kFirstSpacing;
  tail_ = false;
  finished_ = false;
  ends_.clear();
}

std::optional<double> RateCurve::Average() const {
  if (!finished_) return std::nullopt;
  return RateBetween(points_.front(), points_.back());
}

std::vector<CurveStretch> RateCurve::Stretches() const {
  if (Empty()) return {};
  return StretchesOf(points_, LeastStretch(points_, kLeastStretch), true);
}

std::optional<RateExtremes> RateCurve::Extremes() const {
  if (Empty()) return std::nullopt;
  // Every stretch as long as the least, so that a short one at the end is not an extreme of its
  // own.
  const std::vector<CurveStretch> stretches =
      StretchesOf(MovingPoints(points_), LeastStretch(points_, kLeastExtremeStretch), false);
  const auto byRate = [](const CurveStretch& a, const CurveStretch& b) {
    return a.Rate() < b.Rate();
  };
  return RateExtremes{*std::min_element(stretches.begin(), stretches.end(), byRate),
                      *std::max_element(stretches.begin(), stretches.end(), byRate)};
}

std::optional<RateFall> RateCurve::Fall() const {
  if (Empty()) return std::nullopt;
  const std::span<const CurvePoint> moving = MovingPoints(points_);
  const std::vector<CurveStretch> stretches =
      StretchesOf(moving, LeastStretch(points_, kLeastStretch), true);
  if (stretches.size() < 3) return std::nullopt;
  const double below = stretches.front().Rate() * kFallShare;
  std::size_t first = stretches.size();
  while (first > 1 && stretches[first - 1].Rate() < below) --first;
  // A single slow stretch at the end is a moment's hold-up, not a device that slowed.
  if (stretches.size() - first < kLeastSlowStretches) return std::nullopt;
  // The fall lies in the last fast stretch or the first slow one.
  const CurvePoint at = KneeBetween(moving, stretches[first - 1].from, stretches[first].to);
  if (at.seconds <= 0) return std::nullopt;
  return RateFall{at, RateBetween(moving.front(), at), RateBetween(at, moving.back())};
}

void RateCurve::Thin() {
  // The start stays, and so does the newest point, which the next spacing counts from.
  const CurvePoint newest = points_.back();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < points_.size(); i += 2) points_[kept++] = points_[i];
  points_.resize(kept);
  if (points_.back().seconds != newest.seconds) points_.push_back(newest);
  spacing_ *= 2;
}

std::string RateFallText(const RateFall& fall, char decimalSeparator) {
  return FormatMessage(kRateFallText, {AmountText(fall.at.bytes, decimalSeparator),
                                       MegabytesFigure(fall.before / kMega, decimalSeparator),
                                       MegabytesFigure(fall.after / kMega, decimalSeparator)});
}

std::string CurveCsv(const RateCurve& curve) {
  std::string csv = kCurveCsvHeader;
  csv += '\n';
  const std::vector<CurvePoint>& points = curve.Points();
  for (std::size_t i = 0; i < points.size(); ++i) {
    csv += FixedDecimals(points[i].seconds, 3, '.');
    csv += ',';
    csv += std::to_string(points[i].bytes);
    csv += ',';
    if (i > 0) csv += FixedDecimals(RateBetween(points[i - 1], points[i]) / kMega, 3, '.');
    csv += '\n';
  }
  return csv;
}

}  // namespace measure
