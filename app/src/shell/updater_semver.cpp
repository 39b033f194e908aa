// Semantic versions (SemVer 2.0.0). Hand-written: Debian packages no C++
// semantic-version library, and the grammar and precedence rules are short.
#include <algorithm>
#include <charconv>

#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric identifier: digits, no leading zero, fits 64 bits.
std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits on '.'; every part a non-empty run of [0-9A-Za-z-].
std::optional<std::vector<std::string_view>> identifiers(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    const auto part = s.substr(0, dot);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
      return std::nullopt;
    }
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    has_pre = true;
    text = text.substr(0, dash);
  }
  const auto core = identifiers(text);
  if (!core || core->size() != 3) return std::nullopt;
  const auto major = numeric((*core)[0]);
  const auto minor = numeric((*core)[1]);
  const auto patch = numeric((*core)[2]);
  if (!major || !minor || !patch) return std::nullopt;

  SemVer version{*major, *minor, *patch, {}};
  if (has_pre) {
    const auto parts = identifiers(pre);
    if (!parts) return std::nullopt;
    for (const auto part : *parts) {
      // Numeric identifiers must not have leading zeros (any length is fine:
      // precedence compares them by length, then digit by digit).
      if (is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
      version.pre_release.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool x_num = is_digits(x);
    const bool y_num = is_digits(y);
    if (x_num && y_num) {
      // Equal-length digit runs without leading zeros compare as text.
      if (const auto c = x.size() <=> y.size(); c != 0) return c;
      if (const auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (x_num != y_num) {
      // Numeric identifiers rank below alphanumeric ones.
      return x_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (const auto c = x.compare(y) <=> 0; c != 0) {
      return c;  // ASCII order
    }
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace kestrow::shell::updater::detail
