// Filling the "%s" places of the user's messages.
#include "measure/errors.h"

namespace measure {

std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> args) {
  std::string text;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
        next != args.end()) {
      text += *next++;
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace measure
