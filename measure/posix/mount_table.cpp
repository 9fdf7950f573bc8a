// Reading the mount table line by line, as the kernel's show_mountinfo writes it.
//
// Fields are separated by one space each, and a field can be empty (a mount
// made from an empty source shows two spaces in a row), so the line is cut at
// every space rather than read word by word. A space, tab, newline, hash or
// backslash within a field, and a comma within an option's value, is written
// as a backslash and three octal digits; each field is decoded once, the
// options only after they are cut apart at their commas.
#include "measure/posix/mount_table.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace measure {
namespace {

bool IsOctal(char digit) { return digit >= '0' && digit <= '7'; }

std::string Decoded(std::string_view field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && at + 3 < field.size() && IsOctal(field[at + 1]) &&
        IsOctal(field[at + 2]) && IsOctal(field[at + 3])) {
      text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                (field[at + 3] - '0'));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Overlay options undo a backslash of their own: the next character stands for
// itself, so that a layer's name can hold a colon.
std::string Unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && ++at == text.size()) break;
    plain += text[at];
  }
  return plain;
}

// The lower layers of "lowerdir", cut at each colon that no backslash holds;
// "::" goes before the data layers.
std::vector<std::string> LowerLayers(std::string_view list) {
  std::vector<std::string> layers;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= list.size(); ++at) {
    if (at + 1 < list.size() && list[at] == '\\') {
      ++at;
    } else if (at == list.size() || list[at] == ':') {
      if (at > start) layers.push_back(Unescaped(list.substr(start, at - start)));
      start = at + 1;
    }
  }
  return layers;
}

}  // namespace

// Each line: id, parent id, MAJ:MIN, root, mount point, mount options, the
// optional fields, "-", file-system type, mount source, super-block options.
// The parent, the mount options and the optional fields tell nothing of where
// a file lies; only their place in the line is kept to.
std::optional<MountLine> ParseMountLine(std::string_view line) {
  const std::vector<std::string_view> fields = Split(line, ' ');
  if (fields.size() < 10) return std::nullopt;
  std::size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  if (fields.size() - separator != 4) return std::nullopt;
  MountLine mount;
  const std::optional<std::uint64_t> id = Number(fields[0]);
  if (!id || !Number(fields[1]) || fields[2].find(':') == std::string_view::npos) {
    return std::nullopt;
  }
  mount.id = *id;
  mount.device = fields[2];
  mount.root = Decoded(fields[3]);
  mount.mountPoint = Decoded(fields[4]);
  mount.type = Decoded(fields[separator + 1]);
  mount.source = Decoded(fields[separator + 2]);
  for (const std::string_view option : Split(fields[separator + 3], ',')) {
    mount.superOptions.push_back(Decoded(option));
  }
  return mount;
}

std::vector<MountLine> ReadMountTable(const std::string& path) {
  std::vector<MountLine> mounts;
  std::ifstream table(path);
  for (std::string line; std::getline(table, line);) {
    if (std::optional<MountLine> mount = ParseMountLine(line)) mounts.push_back(std::move(*mount));
  }
  return mounts;
}

// The upper layer and "lowerdir" take the overlay's own escapes, as the
// kernel unescapes them; layers added one by one ("lowerdir+", "datadir+")
// are taken as they are, colons and backslashes included.
std::vector<std::string> OverlayLayers(const MountLine& overlay) {
  std::vector<std::string> upper;
  std::vector<std::string> layers;
  for (const std::string& option : overlay.superOptions) {
    const std::size_t equals = option.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key = std::string_view(option).substr(0, equals);
    const std::string_view value = std::string_view(option).substr(equals + 1);
    if (key == "lowerdir") {
      for (std::string& layer : LowerLayers(value)) layers.push_back(std::move(layer));
    } else if (key == "upperdir") {
      upper.push_back(Unescaped(value));
    } else if ((key == "lowerdir+" || key == "datadir+") && !value.empty()) {
      layers.emplace_back(value);
    }
  }
  layers.insert(layers.begin(), upper.begin(), upper.end());
  return layers;
}

}  // namespace measure
