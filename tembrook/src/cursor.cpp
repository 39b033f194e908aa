#include "cursor.hpp"

#include <algorithm>

namespace tembrook {

// The UTF-16 decoder and the UTF-8 check are hand-written: the standard
// library's converters (std::codecvt) are deprecated and lenient about
// surrogates, and none of the installed libraries offers a strict one without
// pulling in a much larger dependency. Both are a few lines and covered by the
// tests.

namespace {

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool utf16_to_utf8(std::span<const std::uint16_t> units, std::string& out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    if (u < 0xD800 || u > 0xDFFF) {
      append_code_point(out, u);
      continue;
    }
    if (u > 0xDBFF || i + 1 == units.size()) return false;  // lone low or trailing high
    const std::uint32_t low = units[i + 1];
    if (low < 0xDC00 || low > 0xDFFF) return false;
    append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    ++i;
  }
  return true;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    std::uint8_t lo = 0x80;  // allowed range of the second byte
    std::uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i < width) return false;
    if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
    for (std::size_t k = 2; k < width; ++k) {
      if (!is_continuation(bytes[i + k])) return false;
    }
    i += width;
  }
  return true;
}

std::string ReplayCursor::read_utf16_string() {
  if (remaining() < 4) return {};
  const std::uint32_t count = *read_u32();
  // Units past the end are not taken, so the count never reserves more than
  // what the buffer holds.
  const std::uint64_t taken = std::min<std::uint64_t>(count, remaining() / 2);
  std::vector<std::uint16_t> units;
  units.reserve(taken);
  for (std::uint64_t i = 0; i < taken; ++i) units.push_back(take_unit());
  std::string text;
  text.reserve(taken);
  if (!utf16_to_utf8(units, text)) return {};
  return text;
}

std::string ReplayCursor::read_utf8_string() {
  if (remaining() < 4) return {};
  const std::uint32_t count = *read_u32();
  if (count == 0 || remaining() < count) return {};
  const auto bytes = *read_span(count);
  if (!is_valid_utf8(bytes)) return {};
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tembrook
