// Markdown tables padded to their widest cell.
#include "bench/common/table.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

// Display width in terminal columns: the Japanese texts of the traces take
// two columns a character, everything else in our tables one.
std::size_t WidthOf(const std::string& text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte of a UTF-8 character tells its length, and the mask below keeps its payload
    // bits. E6 97 A5 has length 3 and mask 0x0F, so 6, 0x17 and 0x25 join to U+65E5, a wide
    // character.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t codePoint = length == 1 ? lead : lead & (0x3F >> (length - 1));
    // The second bound keeps a character cut off at the end of the text from being read past it.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    const bool wide = (codePoint >= 0x3000 && codePoint <= 0x9FFF) ||
                      (codePoint >= 0xFF01 && codePoint <= 0xFF60);
    width += wide ? 2 : 1;
    i += length;
  }
  return width;
}

std::string Padded(const std::string& text, std::size_t width, char alignment) {
  // The width must be no less than the text's own, or the unsigned difference wraps round; Print
  // ensures this by taking the widest cell.
  const std::string fill(width - WidthOf(text), ' ');
  return alignment == 'r' ? fill + text : text + fill;
}

}  // namespace

Table::Table(std::vector<std::string> header, std::string alignment)
    : header_(std::move(header)), alignment_(std::move(alignment)) {
  // Compares the members, since the parameters have been moved from.
  if (alignment_.size() != header_.size()) throw std::invalid_argument("one alignment per column");
}

void Table::AddRow(std::vector<std::string> cells) {
  // Print indexes the widths and alignments by cell, so a longer row would run past them.
  if (cells.size() != header_.size()) throw std::invalid_argument("one cell per column");
  rows_.push_back(std::move(cells));
}

void Table::Print(std::ostream& out) const {
  std::vector<std::size_t> widths;
  // At least three columns, which leaves room for a rule of "---" or "--:".
  for (const std::string& title : header_)
    widths.push_back(std::max<std::size_t>(WidthOf(title), 3));
  for (const auto& row : rows_) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], WidthOf(row[i]));
  }
  const auto printRow = [&](const std::vector<std::string>& cells) {
    out << '|';
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out << ' ' << Padded(cells[i], widths[i], alignment_[i]) << " |";
    }
    out << '\n';
  };
  printRow(header_);
  out << '|';
  // The colon replaces one dash, so the rule stays as wide as the cells: width 5 gives "-----" or
  // "----:".
  for (std::size_t i = 0; i < widths.size(); ++i) {
    out << ' '
        << (alignment_[i] == 'r' ? std::string(widths[i] - 1, '-') + ':'
                                 : std::string(widths[i], '-'))
        << " |";
  }
  out << '\n';
  for (const auto& row : rows_) printRow(row);
  out << '\n';
}

std::string Fixed(double value, int decimals) {
  char text[64];
  // An infinite value is printed as "inf", which the copy benchmark's closing notes explain.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string MedianRange(const Summary& summary, int decimals) {
  return Fixed(summary.median, decimals) + " [" + Fixed(summary.minimum, decimals) + "–" +
         Fixed(summary.maximum, decimals) + "]";
}

}  // namespace bench
