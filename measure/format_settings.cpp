// Reading the time and decimal separators from the user's locale.
//
// The process's own C locale is never changed: the user's locale is opened as
// a separate locale object and asked directly, so nothing else in the process
// starts formatting numbers differently.
#include "measure/format_settings.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>
#include <cstring>
#include <string>

namespace measure {
namespace {

FormatSettings& SettingsInForce() {
  static FormatSettings settings;
  return settings;
}

// The separator after the hour field of a strftime format: "%H:%M:%S" gives
// ":", "%H.%M.%S" gives ".". %T and %R stand for "%H:%M:%S" and "%H:%M".
char TimeSeparatorOf(const char* timeFormat, char fallback) {
  std::string format = timeFormat;
  for (std::size_t at; (at = format.find("%T")) != std::string::npos;)
    format.replace(at, 2, "%H:%M:%S");
  for (std::size_t at; (at = format.find("%R")) != std::string::npos;)
    format.replace(at, 2, "%H:%M");
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < format.size() && std::strchr("_-0^#EO", format[j]) != nullptr) ++j;
    if (j >= format.size()) break;
    if (std::strchr("HIkl", format[j]) != nullptr) {
      const std::size_t separatorEnd = format.find('%', j + 1);
      const std::string separator = format.substr(j + 1, separatorEnd - (j + 1));
      return separator.size() == 1 ? separator[0] : fallback;
    }
    i = j;
  }
  return fallback;
}

}  // namespace

FormatSettings SettingsFromLocaleData(const char* timeFormat, const char* radixCharacter) {
  FormatSettings settings;
  if (timeFormat != nullptr) settings.timeSeparator = TimeSeparatorOf(timeFormat, ':');
  if (radixCharacter != nullptr && std::strlen(radixCharacter) == 1) {
    settings.decimalSeparator = radixCharacter[0];
  }
  return settings;
}

FormatSettings ReadUserFormatSettings() {
  locale_t user = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return {};
  const FormatSettings settings =
      SettingsFromLocaleData(nl_langinfo_l(T_FMT, user), nl_langinfo_l(RADIXCHAR, user));
  freelocale(user);
  return settings;
}

const FormatSettings& CurrentFormatSettings() { return SettingsInForce(); }

void ReloadFormatSettings() { SettingsInForce() = ReadUserFormatSettings(); }

}  // namespace measure
