// The shared command line of the folder benchmarks.
#include "bench/common/entry.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>

namespace bench {
namespace {

// Turns a benchmark's command line into one call of its run function and maps the outcome to an
// exit code: 2 for bad usage, 1 for a std::exception, otherwise whatever run returns. Both runners
// share that scheme and differ in how strictly they read what follows the folder. The filters one
// of them hands on are meant for Picked, which tests a row's name against them.
std::string Lowered(std::string text) {
  // tolower is undefined for negative values other than EOF, so each letter is taken as unsigned
  // char first.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
  return text;
}

}  // namespace

int RunFolderBenchmark(int argc, char** argv, const char* name,
                       int (*run)(const std::filesystem::path& parent, bool quick)) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool quick = arguments.size() == 2 && arguments[1] == "--quick";
  // "DIR" and "DIR --quick" pass; "DIR fast" or a third argument gets the usage text.
  if (arguments.empty() || arguments.size() > 2 || (arguments.size() == 2 && !quick)) {
    std::cerr << "usage: " << name << " FOLDER [--quick]\n";
    return 2;
  }
  try {
    return run(arguments[0], quick);
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << '\n';
    return 1;
  }
}

int RunFilteredFolderBenchmark(int argc, char** argv, const char* name,
                               int (*run)(const std::filesystem::path& parent, bool quick,
                                          const std::vector<std::string>& filters)) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty() || arguments[0].starts_with("-")) {
    std::cerr << "usage: " << name << " FOLDER [--quick] [FILTER...]\n";
    return 2;
  }
  const std::filesystem::path parent = arguments[0];
  arguments.erase(arguments.begin());
  // The flag counts only right after the folder: in "DIR ext4 --quick" both words become filters
  // and quick stays false.
  const bool quick = !arguments.empty() && arguments[0] == "--quick";
  if (quick) arguments.erase(arguments.begin());
  try {
    return run(parent, quick, arguments);
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << '\n';
    return 1;
  }
}

bool Picked(const std::string& row, const std::vector<std::string>& filters) {
  return filters.empty() || std::any_of(filters.begin(), filters.end(), [&row](const auto& filter) {
           return Lowered(row).find(Lowered(filter)) != std::string::npos;
         });
}

}  // namespace bench
