// The declarations other programs build against: their defaults and field orders, by behaviour.
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "copy_fakes.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/format_settings.h"
#include "measure/posix/posix_file_system.h"

namespace {

using measure::Box;

// One copy of 1000 bytes timed at 1.234 s; returns the time box and the two throughput boxes.
template <class... Settings>
std::map<Box, std::string> ResultsOfACopy(const Settings&... settings) {
  const support::ScratchFolder folder("luminaka-interface");
  const std::string from = support::WriteFile(folder.path() / "source.bin", std::string(1000, 'x'));
  support::RecordingWindow window;
  window.SetPaths(from, folder.PathOf("copy.bin"));
  support::ScriptedClock clock({0, 1234});
  measure::PosixFileSystem fileSystem;
  measure::MeasurementState state;
  measure::RunCopy(state, window, fileSystem, clock, settings...);
  std::map<Box, std::string> results = window.Results();
  results.erase(Box::EditSize);
  return results;
}

// Callers write the settings as {time separator, decimal separator}; swapped
// fields would still compile, so the texts tell which is which.
TEST(PublicInterface, SettingsListTheTimeSeparatorFirst) {
  const std::map<Box, std::string> expected = {{Box::EditResult, "00x00x01.234"},
                                               {Box::EditSpeed, "0,000810372771474878"},
                                               {Box::EditSpeedBit, "0,00648298217179903"}};
  EXPECT_EQ(ResultsOfACopy(measure::FormatSettings{'x', ','}), expected);
}

// Without settings the run takes those in force, which start as ':' and '.'.
TEST(PublicInterface, RunCopyDefaultsToTheSettingsInForce) {
  const std::map<Box, std::string> expected = {{Box::EditResult, "00:00:01.234"},
                                               {Box::EditSpeed, "0.000810372771474878"},
                                               {Box::EditSpeedBit, "0.00648298217179903"}};
  EXPECT_EQ(ResultsOfACopy(), expected);
}

// Callers write a clock reading as an aggregate from the year to the millisecond.
TEST(PublicInterface, AClockReadingListsItsFieldsFromTheYearDown) {
  // 16 December 2026 is day 46372 after 30 December 1899; 23:59:58.999 of it.
  EXPECT_EQ(measure::StampOf(measure::ClockReading{2026, 12, 16, 23, 59, 58, 999}),
            46372.0 + 86'398'999.0 / 86'400'000.0);
}

}  // namespace
