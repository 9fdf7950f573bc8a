// The separators taken from locale data and from a real user locale.
#include "measure/format_settings.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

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
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("luminaka-locale-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string command =
      "localedef -i fi_FI -f UTF-8 '" + (folder / "fi_FI.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(folder / "fi_FI.UTF-8")) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "localedef cannot build fi_FI.UTF-8 here";
  }
  setenv("LOCPATH", folder.c_str(), 1);
  setenv("LC_ALL", "fi_FI.UTF-8", 1);

  const measure::FormatSettings settings = measure::ReadUserFormatSettings();
  measure::ReloadFormatSettings();
  const measure::FormatSettings inForce = measure::CurrentFormatSettings();

  setenv("LC_ALL", "C", 1);
  unsetenv("LOCPATH");
  measure::ReloadFormatSettings();
  std::filesystem::remove_all(folder);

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
