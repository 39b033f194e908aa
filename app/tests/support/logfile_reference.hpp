// The plain reading of the log's line rules, as a reference for the fast
// kept-line search (used by its tests and its fuzzer).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/logfile.hpp"

namespace kestrow::testing {

// Decode the whole text, split it, filter line by line: the plain reading of
// the rules that kept_lines() must agree with.
inline std::vector<std::string> reference_kept_lines(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string text;
  core::logfile::append_utf8_lossy(text, bytes);
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (core::logfile::is_kept_line(line)) out.emplace_back(line);
    pos = end + 1;
  }
  return out;
}

}  // namespace kestrow::testing
