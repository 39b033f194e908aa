#include "tembrook/json.hpp"

#include <charconv>

namespace tembrook::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of characters copied as is
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\t': out.push_back('t'); break;
      case '\n': out.push_back('n'); break;
      case '\f': out.push_back('f'); break;
      case '\r': out.push_back('r'); break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(2 * depth, ' ');
}

// Places the separator and line break due before a value or a key.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (level.count > 0) out_.push_back(',');
  ++level.count;
  if (style_ == Style::Pretty) newline_indent(stack_.size());
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back({false, 0});
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({true, 0});
}

void Writer::end_object() {
  const bool had_members = stack_.back().count > 0;
  stack_.pop_back();
  if (had_members && style_ == Style::Pretty) newline_indent(stack_.size());
  out_.push_back('}');
}

void Writer::end_array() {
  const bool had_elements = stack_.back().count > 0;
  stack_.pop_back();
  if (had_elements && style_ == Style::Pretty) newline_indent(stack_.size());
  out_.push_back(']');
}

void Writer::key(std::string_view name) {
  before_value();
  append_escaped(out_, name);
  out_.push_back(':');
  if (style_ == Style::Pretty) out_.push_back(' ');
  after_key_ = true;
}

void Writer::value(std::string_view text) {
  before_value();
  append_escaped(out_, text);
}

void Writer::value(std::uint64_t number) {
  before_value();
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  out_.append(digits, result.ptr);
}

void Writer::value(bool flag) {
  before_value();
  out_.append(flag ? "true" : "false");
}

void Writer::null() {
  before_value();
  out_.append("null");
}

}  // namespace tembrook::json
