// Errors of the operating-system layer, each reduced to its display text. The
// core turns them into its own error where a step fails.
#pragma once

#include <string>

namespace kestrow::platform {

struct IoError {
  int code = 0;
  std::string message;  // "<system description> (os error N)"
  const std::string& what() const { return message; }
  static IoError from_errno(int code);
};

struct WatchError {
  std::string message;
  const std::string& what() const { return message; }
};

}  // namespace kestrow::platform
