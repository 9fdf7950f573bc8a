// A locale compiled into a scratch folder, so that tests need no installed locales.
#pragma once

#include <string>

#include "files.h"

namespace support {

/// Runs localedef for the locale (e.g. "fi_FI") in UTF-8 and points LOCPATH at the result
/// while the object lives; available() tells whether localedef could build it.
class CompiledLocale {
 public:
  explicit CompiledLocale(const std::string& locale);
  CompiledLocale(const CompiledLocale&) = delete;
  CompiledLocale& operator=(const CompiledLocale&) = delete;
  ~CompiledLocale();
  bool available() const { return available_; }
  /// The name to give setlocale or LC_ALL, e.g. "fi_FI.UTF-8".
  const std::string& name() const { return name_; }

 private:
  ScratchFolder folder_{"luminaka-locale"};
  std::string name_;
  bool available_ = false;
};

}  // namespace support
