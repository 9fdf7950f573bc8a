// The command line every folder benchmark shares: a scratch parent folder and an optional --quick,
// and for some of them filters that pick their rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

/// Parses "NAME FOLDER [--quick]", runs the benchmark and turns its errors into exit code 1.
int RunFolderBenchmark(int argc, char** argv, const char* name,
                       int (*run)(const std::filesystem::path& parent, bool quick));

/// Parses "NAME FOLDER [--quick] [FILTER...]" and runs the benchmark as RunFolderBenchmark does,
/// handing it the filters.
int RunFilteredFolderBenchmark(int argc, char** argv, const char* name,
                               int (*run)(const std::filesystem::path& parent, bool quick,
                                          const std::vector<std::string>& filters));

/// True where no filter is given or the row's name holds one of them, letter case aside.
bool Picked(const std::string& row, const std::vector<std::string>& filters);

}  // namespace bench
