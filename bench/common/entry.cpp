// The shared command line of the folder benchmarks.
#include "bench/common/entry.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace bench {

// Turns the command line into one call of the benchmark's own function and the outcome into an
// exit code: 2 for wrong usage, 1 for a std::exception, otherwise what run returns. --quick counts
// only as the second argument.
int RunFolderBenchmark(int argc, char** argv, const char* name,
                       int (*run)(const std::filesystem::path& parent, bool quick)) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool quick = arguments.size() == 2 && arguments[1] == "--quick";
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

}  // namespace bench
