// The two separators that shape our texts, read from the user's locale.
#pragma once

namespace measure {

/// The process-wide separators of the time text and the throughput texts.
struct FormatSettings {
  char timeSeparator = ':';
  char decimalSeparator = '.';
};

/// The separators found in a locale's time format (T_FMT) and radix character (RADIXCHAR).
FormatSettings SettingsFromLocaleData(const char* timeFormat, const char* radixCharacter);

/// Reads LC_TIME and LC_NUMERIC of the environment, without touching the process's C locale.
FormatSettings ReadUserFormatSettings();

/// The settings in force: those of the last ReloadFormatSettings, the defaults before it.
const FormatSettings& CurrentFormatSettings();

/// Reads the user's locale again and makes its separators the ones in force.
void ReloadFormatSettings();

}  // namespace measure
