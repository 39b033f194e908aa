// Streaming JSON writer shared by every record of the program.
//
// The records are written member by member straight into one growing text, in
// two styles: compact (no whitespace at all) and pretty (two spaces per level,
// one member or element per line, ": " after a key, "[]" for an empty list).
// A streaming writer is used instead of a DOM library because the game record
// and the league report carry the whole replay as Base64 text: building a
// document tree first would hold that text one more time.
//
// String rules: '"' and '\' are escaped, \b \t \n \f \r use their short form,
// every other character below U+0020 is written as \u00xx (lower-case hex),
// everything else (U+007F and all non-ASCII UTF-8 included) is copied as is.
//
// Writing into memory cannot fail, so the operations return nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tembrook::json {

enum class Style { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Style style, std::string& out) : style_(style), out_(out) {}

  Style style() const { return style_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Writes the key of the next member of the current object.
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(std::uint64_t number);
  void value(std::uint32_t number) { value(static_cast<std::uint64_t>(number)); }
  void value(std::uint8_t number) { value(static_cast<std::uint64_t>(number)); }
  void value(bool flag);
  void null();

  // key(name) followed by value(v).
  template <class V>
  void member(std::string_view name, const V& v) {
    key(name);
    value(v);
  }

 private:
  void before_value();
  void newline_indent(std::size_t depth);

  struct Level {
    bool array;
    std::size_t count;
  };
  Style style_;
  std::string& out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
};

// Appends `text` as a JSON string literal (with the quotes) by the rules above.
void append_escaped(std::string& out, std::string_view text);

}  // namespace tembrook::json
