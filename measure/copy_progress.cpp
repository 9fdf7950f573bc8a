// The share, the rate between the steps that arrived, the time left at it, and their text.
#include "measure/copy_progress.h"

#include <algorithm>
#include <cmath>

#include "measure/decimal_text.h"
#include "measure/errors.h"
#include "measure/messages.h"

namespace measure {
namespace {

// The rate is taken over at least this long and this many arrivals: long enough to even out the
// steps a written-through copy goes in, short enough to follow a device that slows down.
constexpr double kRateSpan = 2.0;
constexpr std::size_t kRateArrivals = 3;
// Before this, a rate tells more about the start than about the device.
constexpr double kFirstRateAt = 1.0;
// Nothing arrived for this long, and for several times the steps' usual gap: the copy is stalled.
constexpr double kStallSeconds = 4.0;
constexpr double kStallGaps = 3.0;
// How far a time left shown may lie from the one before it, less the time since: a share of it,
// and a few seconds where that is less.
constexpr double kSteadyShare = 0.2;
constexpr double kSteadySeconds = 2.0;
// Minutes left from which on the hours are not told.
constexpr std::int64_t kLongestLeft = 100 * 60;

std::string TimeLeftText(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
  if (whole < 60) return FormatMessage(kSecondsLeftText, {std::to_string(whole)});
  if (whole < 3600) {
    return FormatMessage(kMinutesLeftText,
                         {std::to_string(whole / 60), std::to_string(whole % 60)});
  }
  // The minutes rounded up too, so that the time left never reads shorter than it is.
  const std::int64_t minutes = (whole + 59) / 60;
  if (minutes >= kLongestLeft) return kVeryLongLeftText;
  return FormatMessage(kHoursLeftText,
                       {std::to_string(minutes / 60), std::to_string(minutes % 60)});
}

}  // namespace

std::string MegabytesFigure(double megabytes, char decimalSeparator) {
  const int decimals = megabytes < 9.995 ? 2 : megabytes < 99.95 ? 1 : 0;
  return FixedDecimals(megabytes, decimals, decimalSeparator);
}

CopyProgress::CopyProgress(std::int64_t total) : total_(total), arrivals_{{0, 0}} {}

void CopyProgress::Read(double seconds, std::int64_t bytes) {
  if (bytes < 0) return;
  now_ = std::max(now_, seconds);
  if (bytes != arrivals_.back().bytes) arrivals_.push_back({seconds, bytes});
  // The second arrival can begin the span: it still holds enough before the last one.
  while (arrivals_.size() > kRateArrivals + 1 &&
         arrivals_.back().seconds - arrivals_[1].seconds >= kRateSpan) {
    arrivals_.pop_front();
  }
}

double CopyProgress::Share() const {
  if (total_ <= 0) return 0;
  return static_cast<double>(std::min(arrivals_.back().bytes, total_)) /
         static_cast<double>(total_);
}

int CopyProgress::Percent() const {
  if (total_ <= 0) return 0;
  return static_cast<int>(std::min(arrivals_.back().bytes, total_) * 100 / total_);
}

double CopyProgress::SinceLast() const { return now_ - arrivals_.back().seconds; }

double CopyProgress::MeanGap() const {
  return (arrivals_.back().seconds - arrivals_.front().seconds) /
         static_cast<double>(arrivals_.size() - 1);
}

std::optional<double> CopyProgress::Rate() const {
  if (now_ < kFirstRateAt || arrivals_.size() < 2 || Stalled()) return std::nullopt;
  const Reading& first = arrivals_.front();
  const Reading& last = arrivals_.back();
  // Until the next step is overdue, the rate is the one between the arrivals; after, it falls
  // with every moment the step is late.
  const double late = std::max(SinceLast() - MeanGap(), 0.0);
  const double seconds = last.seconds - first.seconds + late;
  if (seconds <= 0) return std::nullopt;
  return static_cast<double>(std::max<std::int64_t>(last.bytes - first.bytes, 0)) / seconds;
}

bool CopyProgress::Stalled() const {
  if (SinceLast() < kStallSeconds) return false;
  return arrivals_.size() < 2 || SinceLast() >= kStallGaps * MeanGap();
}

std::optional<double> CopyProgress::SecondsLeft() const {
  const std::optional<double> rate = Rate();
  if (!rate || *rate <= 0) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(total_ - arrivals_.back().bytes, 0);
  return static_cast<double>(left) / *rate;
}

std::optional<double> SteadyTimeLeft::Show(double seconds, std::optional<double> secondsLeft) {
  if (!secondsLeft) {
    shown_.reset();
    return std::nullopt;
  }
  if (shown_) {
    const double expected = std::max(*shown_ - (seconds - shownAt_), 0.0);
    const double leeway = std::max(expected * kSteadyShare, kSteadySeconds);
    secondsLeft = std::clamp(*secondsLeft, std::max(expected - leeway, 0.0), expected + leeway);
  }
  shown_ = secondsLeft;
  shownAt_ = seconds;
  return shown_;
}

std::string RateText(double bytesPerSecond, std::optional<double> secondsLeft,
                     char decimalSeparator) {
  const std::string rate =
      FormatMessage(kRateText, {MegabytesFigure(bytesPerSecond / 1'000'000, decimalSeparator)});
  if (!secondsLeft) return rate;
  return FormatMessage(kRateAndTimeLeftText, {rate, TimeLeftText(*secondsLeft)});
}

}  // namespace measure
