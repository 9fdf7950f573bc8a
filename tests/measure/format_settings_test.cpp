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
// What the process's C locale is gets looked at while the Finnish locale is the
// environment's: a reload there would adopt it if reading the settings did.
TEST(ReadUserFormatSettings, ReadsTheEnvironmentsLocaleWithoutAdoptingIt) {
  measure::FormatSettings settings, inForce;
  std::string processLocale;
  char printedDecimal = 0;
  {
    const support::CompiledLocale finnish("fi_FI");
    if (!finnish.available()) GTEST_SKIP() << "localedef cannot build fi_FI.UTF-8 here";
    setenv("LC_ALL", finnish.name().c_str(), 1);
    settings = measure::ReadUserFormatSettings();
    measure::ReloadFormatSettings();
    inForce = measure::CurrentFormatSettings();
    processLocale = std::setlocale(LC_ALL, nullptr);
    printedDecimal = std::to_string(0.5)[1];
    setenv("LC_ALL", "C", 1);
  }
  measure::ReloadFormatSettings();

  EXPECT_EQ(settings.timeSeparator, '.');
  EXPECT_EQ(settings.decimalSeparator, ',');
  EXPECT_EQ(inForce.decimalSeparator, ',');
  EXPECT_EQ(processLocale, "C");
  EXPECT_EQ(printedDecimal, '.');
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
