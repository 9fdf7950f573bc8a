// Stamps as day counts, and the one decomposition both elapsed results share.
#include "measure/elapsed_time.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "measure/errors.h"
#include "measure/extended.h"
#include "measure/messages.h"

namespace measure {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

// Day 0 of a stamp, 30 December 1899, counted with 1 January of year 1 as
// day 1: taking it off the count of a date gives the date's stamp day, so
// 1 January of year 1 is day -693593.
constexpr std::int64_t kDayZeroFromYearOne = 693'594;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

struct ElapsedParts {
  int hours, minutes, seconds, milliseconds;
};

// Whole milliseconds of the elapsed value, its sign and whole days dropped.
std::int64_t MillisecondsOfDay(double elapsed) {
  auto total = static_cast<std::int64_t>(
      std::nearbyint(static_cast<Extended>(elapsed) * kMillisecondsPerDay));
  if (total < 0) total = -total;
  return total % kMillisecondsPerDay;
}

ElapsedParts PartsOf(double elapsed) {
  const std::int64_t q = MillisecondsOfDay(elapsed);
  const auto minuteCount = static_cast<int>(q / 60'000);
  const auto millisecondCount = static_cast<int>(q % 60'000);
  return {minuteCount / 60, minuteCount % 60, millisecondCount / 1000, millisecondCount % 1000};
}

void AppendPadded(std::string& text, int value, std::size_t minimumDigits) {
  const std::string digits = std::to_string(value);
  if (digits.size() < minimumDigits) text.append(minimumDigits - digits.size(), '0');
  text += digits;
}

int ReadInteger(const std::string& text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

double StampOf(const ClockReading& reading) {
  const int year = reading.year;
  const int month = reading.month;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || reading.day < 1 ||
      reading.day > DaysInMonth(year, month) || reading.hour > 23 || reading.minute > 59 ||
      reading.second > 59 || reading.millisecond > 999) {
    throw EConvertError(kInvalidDateMessage);
  }
  int dayOfYear = reading.day;
  for (int m = 1; m < month; ++m) dayOfYear += DaysInMonth(year, m);
  const std::int64_t i = year - 1;
  const std::int64_t dayNumber =
      i * 365 + i / 4 - i / 100 + i / 400 + dayOfYear - kDayZeroFromYearOne;
  const std::int64_t millisecondOfDay =
      ((reading.hour * 60 + reading.minute) * 60 + reading.second) * 1000 + reading.millisecond;
  // Both integers are exact as doubles, so one correctly rounded division gives
  // day number + time of day rounded to double once.
  return static_cast<double>(dayNumber * kMillisecondsPerDay + millisecondOfDay) /
         static_cast<double>(kMillisecondsPerDay);
}

std::string FormatElapsed(const std::string& pattern, double elapsed, char timeSeparator) {
  const ElapsedParts parts = PartsOf(elapsed);
  std::string text;
  for (std::size_t i = 0; i < pattern.size();) {
    const char letter = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == letter) ++run;
    switch (letter) {
      case 'h':
        AppendPadded(text, parts.hours, run);
        break;
      case 'n':
        AppendPadded(text, parts.minutes, run);
        break;
      case 's':
        AppendPadded(text, parts.seconds, run);
        break;
      case 'z':
        AppendPadded(text, parts.milliseconds, run);
        break;
      case ':':
        text.append(run, timeSeparator);
        break;
      default:
        text.append(run, letter);
    }
    i += run;
  }
  return text;
}

std::string TimeText(double elapsed, char timeSeparator) {
  return FormatElapsed("hh:nn:ss.zz", elapsed, timeSeparator);
}

double ElapsedToSeconds(double elapsed) {
  const int hours = ReadInteger(FormatElapsed("h", elapsed, ':'));
  const int minutes = ReadInteger(FormatElapsed("n", elapsed, ':'));
  const int seconds = ReadInteger(FormatElapsed("s", elapsed, ':'));
  const int milliseconds = ReadInteger(FormatElapsed("zz", elapsed, ':'));
  // Adding a separately rounded milliseconds / 1000 to the whole seconds is off
  // by one unit for some values (1.118 s); dividing the whole count once is not.
  const std::int64_t count = ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
  return static_cast<double>(count) / 1000.0;
}

}  // namespace measure
