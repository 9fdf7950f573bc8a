// The command line every folder benchmark shares: a scratch parent folder and an optional --quick.
#pragma once

#include <filesystem>

namespace bench {

/// Parses "NAME FOLDER [--quick]", runs the benchmark and turns its errors into exit code 1.
int RunFolderBenchmark(int argc, char** argv, const char* name,
                       int (*run)(const std::filesystem::path& parent, bool quick));

}  // namespace bench
