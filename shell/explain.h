// What "luminaka --explain PATH..." prints: how the storage under each path is told.
#pragma once

#include <string>
#include <vector>

#include "shell/terminal.h"

/// What the explanation wrote and how the program ends after it.
struct Explanation {
  std::string out;
  std::string errors;
  int status = 0;
};

/// For each path, the path, then the storage walk a copy would make, layer by layer down to the
/// devices, and its decision last; for a path that cannot be looked at, a line on errors and
/// status 1. The system tree is read under systemRoot.
Explanation ExplainStorage(const std::vector<std::string>& paths, TerminalLanguage language,
                           const std::string& systemRoot = "/");
