// The share, the recent rate and the time left of a running copy, and their text.
#include "measure/copy_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "measure/errors.h"
#include "measure/messages.h"

namespace measure {
namespace {

// Long enough to even out the steps a written-through copy goes in, short enough to follow a
// device that slows down.
constexpr double kRateSpan = 2.0;
// Before this, a rate tells more about the start than about the device.
constexpr double kFirstRateAt = 1.0;

std::string Digits(double value, int decimals, char decimalSeparator) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string digits = text;
  std::replace(digits.begin(), digits.end(), '.', decimalSeparator);
  return digits;
}

// Three significant digits, fewer decimals as the figure grows: 1.23, 12.3, 123, 1234.
std::string RateFigure(double megabytes, char decimalSeparator) {
  const int decimals = megabytes < 9.995 ? 2 : megabytes < 99.95 ? 1 : 0;
  return Digits(megabytes, decimals, decimalSeparator);
}

std::string TimeLeftText(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
  if (whole < 60) return FormatMessage(kSecondsLeftText, {std::to_string(whole)});
  if (whole < 3600) {
    return FormatMessage(kMinutesLeftText,
                         {std::to_string(whole / 60), std::to_string(whole % 60)});
  }
  // The minutes rounded up too, so that the time left never reads shorter than it is.
  const std::int64_t minutes = (whole + 59) / 60;
  return FormatMessage(kHoursLeftText,
                       {std::to_string(minutes / 60), std::to_string(minutes % 60)});
}

}  // namespace

CopyProgress::CopyProgress(std::int64_t total) : total_(total), readings_{{0, 0}} {}

void CopyProgress::Read(double seconds, std::int64_t bytes) {
  if (bytes < 0) return;
  readings_.push_back({seconds, bytes});
  while (readings_.size() > 2 && readings_[1].seconds <= seconds - kRateSpan) {
    readings_.pop_front();
  }
}

double CopyProgress::Share() const {
  if (total_ <= 0) return 0;
  return static_cast<double>(std::min(readings_.back().bytes, total_)) /
         static_cast<double>(total_);
}

int CopyProgress::Percent() const {
  if (total_ <= 0) return 0;
  return static_cast<int>(std::min(readings_.back().bytes, total_) * 100 / total_);
}

std::optional<double> CopyProgress::Rate() const {
  const Reading& first = readings_.front();
  const Reading& last = readings_.back();
  if (last.seconds < kFirstRateAt || last.seconds <= first.seconds) return std::nullopt;
  return static_cast<double>(std::max<std::int64_t>(last.bytes - first.bytes, 0)) /
         (last.seconds - first.seconds);
}

std::optional<double> CopyProgress::SecondsLeft() const {
  const std::optional<double> rate = Rate();
  if (!rate || *rate <= 0) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(total_ - readings_.back().bytes, 0);
  return static_cast<double>(left) / *rate;
}

std::string RateText(double bytesPerSecond, std::optional<double> secondsLeft,
                     char decimalSeparator) {
  const std::string rate =
      FormatMessage(kRateText, {RateFigure(bytesPerSecond / 1'000'000, decimalSeparator)});
  if (!secondsLeft) return rate;
  return FormatMessage(kRateAndTimeLeftText, {rate, TimeLeftText(*secondsLeft)});
}

}  // namespace measure
