// The separators taken from locale data and from a real user locale.
#include "measure/format_settings.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compiled_locale.h"

namespace {

using measure::SettingsFromLocaleData;

TEST(SettingsFromLocaleData, TakesOneByteSeparatorsOrTheDefaults) {
  const struct {
    const char* timeFormat;
    const char* radix;
    char time;
    char decimal;
  } cases[] = {
      {"%H:%M:%S", ".", ':', '.'},
      {"%T", ",", ':', ','},
      {"%H.%M.%S", ",", '.', ','},
      {"%OH.%OM", ".", '.', '.'},
      {"%I:%M:%S %p", ".", ':', '.'},
      {"%-k h %M", ".", ':', '.'},      // a separator of several bytes
      {"%H時%M分%S秒", "٫", ':', '.'},  // multi-byte separator and radix
      {"%p %l.%M", "", '.', '.'},       // no radix at all
      {"", ".", ':', '.'},
  };
  for (const auto& c : cases) {
    const measure::FormatSettings settings = SettingsFromLocaleData(c.timeFormat, c.radix);
    EXPECT_EQ(settings.timeSeparator, c.time) << c.timeFormat;
    EXPECT_EQ(settings.decimalSeparator, c.decimal) << c.timeFormat;
  }
}

// A Finnish locale writes times as 12.30.05 and decimals with a comma. It is
// compiled into a temporary folder so that the test needs no installed locales.
TEST(ReadUserFormatSettings, ReadsTheEnvironmentsLocaleWithoutAdoptingIt) {
  measure::FormatSettings settings, inForce;
  {
    const support::CompiledLocale finnish("fi_FI");
    if (!finnish.available()) GTEST_SKIP() << "localedef cannot build fi_FI.UTF-8 here";
    setenv("LC_ALL", finnish.name().c_str(), 1);
    settings = measure::ReadUserFormatSettings();
    measure::ReloadFormatSettings();
    inForce = measure::CurrentFormatSettings();
    setenv("LC_ALL", "C", 1);
  }
  measure::ReloadFormatSettings();

  EXPECT_EQ(settings.timeSeparator, '.');
  EXPECT_EQ(settings.decimalSeparator, ',');
  EXPECT_EQ(inForce.decimalSeparator, ',');
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  EXPECT_EQ(measure::CurrentFormatSettings().decimalSeparator, '.');
}

TEST(ReadUserFormatSettings, FallsBackToTheDefaultsForAnUnknownLocale) {
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  const measure::FormatSettings settings = measure::ReadUserFormatSettings();
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(settings.timeSeparator, ':');
  EXPECT_EQ(settings.decimalSeparator, '.');
}

}  // namespace
