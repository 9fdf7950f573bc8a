// Markdown tables with padded columns, so that they read well both in a terminal and in a README.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bench/common/statistics.h"

namespace bench {

/// A Markdown table; columns marked 'r' in the alignment are right-aligned.
class Table {
 public:
  /// One header text per column; alignment holds 'l' or 'r' for each column.
  Table(std::vector<std::string> header, std::string alignment);
  /// Appends a row with one text per column.
  void AddRow(std::vector<std::string> cells);
  /// Writes the table, a blank line after it.
  void Print(std::ostream& out) const;

 private:
  std::vector<std::string> header_;
  std::string alignment_;
  std::vector<std::vector<std::string>> rows_;
};

/// The value with a fixed number of decimals.
std::string Fixed(double value, int decimals);

/// "median [minimum–maximum]", each with a fixed number of decimals.
std::string MedianRange(const Summary& summary, int decimals);

}  // namespace bench
