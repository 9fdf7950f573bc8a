// Compiling a locale for a test.
#include "compiled_locale.h"

#include <cstdlib>
#include <filesystem>

namespace support {

// Builds the locale while constructing, and sets LOCPATH only if localedef succeeds and its output
// exists; the destructor unsets it only in that case, so a failed build leaves the environment
// alone.
CompiledLocale::CompiledLocale(const std::string& locale) : name_(locale + ".UTF-8") {
  const std::string command =
      "localedef -i " + locale + " -f UTF-8 '" + folder_.PathOf(name_) + "' >/dev/null 2>&1";
  available_ = std::system(command.c_str()) == 0 && std::filesystem::exists(folder_.PathOf(name_));
  if (available_) ::setenv("LOCPATH", folder_.path().c_str(), 1);
}

CompiledLocale::~CompiledLocale() {
  if (available_) ::unsetenv("LOCPATH");
}

}  // namespace support
