#include "shell/escape.hpp"

#include <cstdint>

namespace kestrow::shell {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it does not
// start with one (overlong forms, surrogates and values past U+10FFFF are
// invalid). Written by hand: the escaping loop decodes every non-ASCII
// character anyway to find U+2028/U+2029, and GLib's validator refuses NUL
// bytes, which are valid text here (they are escaped).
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

// Printable ASCII that the literal carries unchanged: everything from U+0020
// to U+007E but '"', '\\' and '<'.
constexpr bool copied_as_is(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<';
}

// The escape of an ASCII character that is not copied as is.
void append_ascii_escape(std::string& out, unsigned char c) {
  switch (c) {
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
    default:  // other controls, U+007F and '<'
      append_u_escape(out, c);
  }
}

// Appends the literal of `text` to `out`. Runs of characters copied as they
// are (the bulk of a JSON payload) go in one append each, so the cost per
// character is a comparison, not a call.
void append_js_string_literal(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    std::size_t plain = 0;
    while (plain < text.size() && copied_as_is(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) {
      append_ascii_escape(out, c);
      text.remove_prefix(1);
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = utf8_sequence_length(text, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for one stray byte
      text.remove_prefix(1);
    } else {
      if (cp == 0x2028 || cp == 0x2029) {
        append_u_escape(out, static_cast<unsigned>(cp));
      } else {
        out.append(text.substr(0, len));
      }
      text.remove_prefix(len);
    }
  }
  out += '"';
}

// Room for a literal of `text` without regrowing for a JSON text, whose
// quotes and line breaks take two bytes each (about one byte in eight of a
// pretty record). Room that stays unused is never written to.
std::size_t literal_room(std::string_view text) { return text.size() + text.size() / 4 + 2; }

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(literal_room(text));
  append_js_string_literal(out, text);
  return out;
}

// Built in one text: the payload's literal is written straight into the
// script rather than built apart and copied in (a payload is megabytes).
std::string dispatch_script(std::string_view name, std::string_view payload) {
  constexpr std::string_view CALL = "window.__quorvane_dispatch(";
  std::string script;
  script.reserve(CALL.size() + literal_room(name) + 1 + literal_room(payload) + 2);
  script += CALL;
  append_js_string_literal(script, name);
  script += ',';
  append_js_string_literal(script, payload);
  script += ");";
  return script;
}

}  // namespace kestrow::shell
