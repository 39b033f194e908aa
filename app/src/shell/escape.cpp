#include "shell/escape.hpp"

#include <cstdint>

namespace kestrow::shell {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it does not
// start with one (overlong forms, surrogates and values past U+10FFFF are
// invalid). Written by hand: the escaping loop walks code points anyway to
// find U+2028/U+2029, and GLib's validator refuses NUL bytes, which are valid
// text here (they are escaped).
std::size_t utf8_sequence_length(std::string_view s, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1Fu;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0Fu;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_u_escape(std::string& out, unsigned value) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xFu];
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  out += '"';
  while (!text.empty()) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence_length(text, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for one stray byte
      text.remove_prefix(1);
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '<':
      case 0x7F:
      case 0x2028:
      case 0x2029:
        append_u_escape(out, static_cast<unsigned>(cp));
        break;
      default:
        if (cp < 0x20) {
          append_u_escape(out, static_cast<unsigned>(cp));
        } else {
          out.append(text.substr(0, len));
        }
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

std::string dispatch_script(std::string_view name, std::string_view payload) {
  std::string script = "window.__quorvane_dispatch(";
  script += js_string_literal(name);
  script += ',';
  script += js_string_literal(payload);
  script += ");";
  return script;
}

}  // namespace kestrow::shell
