// Error types of the measurement core; each carries the message the user sees.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace measure {

/// Base of every error the core raises; what() is the UTF-8 message for the error box.
class Exception : public std::runtime_error {
 public:
  /// Wraps the user's message, and what a report of the error adds to it.
  explicit Exception(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}

  /// The system call that failed and its errno's name ("fdatasync: EIO"), which the message
  /// leaves out; empty where the message says all there is.
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

/// A source that cannot be opened for its size: "ファイル %s は開けません".
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

/// A clock reading that no date-time value can hold.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

/// A copy that did not complete, or that would overwrite its own source.
class ECopyError : public Exception {
 public:
  using Exception::Exception;
};

/// A copy that was stopped on request, its destination removed or emptied.
class ECopyStopped : public Exception {
 public:
  using Exception::Exception;
};

/// A file of the program's own (the rate curve's picture or points) that could not be saved:
/// "ファイル %s に保存できません (%s)".
class ESaveError : public Exception {
 public:
  using Exception::Exception;
};

/// Replaces each "%s" of a message pattern, in order, by the next argument.
std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> args);

}  // namespace measure
