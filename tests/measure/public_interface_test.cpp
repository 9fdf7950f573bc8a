// The declarations other programs compile against keep their exact shape.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <type_traits>

#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/figure_text.h"

namespace {

static_assert(std::is_same_v<decltype(&measure::SizeText), std::string (*)(std::int64_t)>);
static_assert(std::is_same_v<decltype(&measure::ThroughputText), std::string (*)(double, char)>);
static_assert(
    std::is_same_v<decltype(&measure::StampOf), double (*)(const measure::ClockReading&)>);
static_assert(std::is_same_v<decltype(&measure::TimeText), std::string (*)(double, char)>);
static_assert(std::is_same_v<decltype(&measure::ElapsedToSeconds), double (*)(double)>);
static_assert(std::is_same_v<decltype(&measure::ThroughputOf),
                             measure::Throughput (*)(std::int64_t, double)>);
static_assert(std::is_base_of_v<std::exception, measure::EConvertError>);
static_assert(std::is_same_v<decltype(measure::ClockReading::millisecond), std::uint16_t>);
static_assert(std::is_same_v<decltype(measure::Throughput::megabits), double>);
static_assert(std::is_same_v<decltype(measure::MeasurementState::SourceSize), std::int64_t>);

TEST(PublicInterface, ClockReadingIsAnAggregateInFieldOrder) {
  const measure::ClockReading reading{2026, 12, 16, 23, 59, 58, 999};
  EXPECT_EQ(reading.year, 2026);
  EXPECT_EQ(reading.hour, 23);
  EXPECT_EQ(reading.millisecond, 999);
}

}  // namespace
