// Payload texts become string literals that the page reads back unchanged.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/escape.hpp"

using kestrow::shell::dispatch_script;
using kestrow::shell::js_string_literal;

namespace {

// A JSON parser reads the literal back (JSON strings are a subset of
// JavaScript's, so the page's engine reads the same value).
std::string read_back(const std::string& literal) {
  return nlohmann::json::parse(literal).get<std::string>();
}

// Nothing in the literal can end it early or start markup or a new line of
// script: no raw control characters, line separators, or '<'.
void expect_inert(const std::string& literal) {
  ASSERT_GE(literal.size(), 2u);
  EXPECT_EQ(literal.front(), '"');
  EXPECT_EQ(literal.back(), '"');
  const std::string inner = literal.substr(1, literal.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const auto c = static_cast<unsigned char>(inner[i]);
    EXPECT_GE(c, 0x20u) << "raw control character at " << i;
    EXPECT_NE(c, '<');
    if (c == '"') {
      EXPECT_EQ(inner[i - 1], '\\');
    }
  }
  EXPECT_EQ(inner.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(inner.find("\xE2\x80\xA9"), std::string::npos);
}

}  // namespace

TEST(JsStringLiteral, HostileTextsArriveUnchanged) {
  const std::vector<std::string> texts = {
      "",
      "plain",
      R"(Nick "the \ Hammer")",
      "line\xE2\x80\xA8sep\xE2\x80\xA9para",
      "</script><script>alert(1)</script>",
      "\"); alert(1); (\"",
      "\\\"); alert(1); //",
      "<img src=x onerror=alert(1)>",
      std::string("nul\0inside", 10),
      "\b\t\n\f\r\x01\x1f\x7f",
      "Gr\xC3\xBC\xC3\x9F Gott \xE2\x98\xA0 \xF0\x9F\x8F\x86",
      "${`template`}",
      "\xEF\xBB\xBF bom",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const std::string literal = js_string_literal(text);
    expect_inert(literal);
    EXPECT_EQ(read_back(literal), text);
  }
}

TEST(JsStringLiteral, EscapesAsDocumented) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\t\n\r\b\f", R"("\t\n\r\b\f")"},
      {"\x01", R"("\u0001")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x7f", R"("\u007f")"},
      {"</", R"("\u003c/")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\xA9", "\"\xC3\xA9\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(js_string_literal(in), out);
}

TEST(JsStringLiteral, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC3", fffd},                                   // truncated two-byte form
      {"\xC0\xAF", fffd + fffd},                        // overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd},             // UTF-16 surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\xE2\x80", fffd + fffd},                        // truncated U+2028
      {"\x80\"", fffd + "\""},                          // stray continuation, then a quote
  };
  for (const auto& [in, out] : cases) {
    const std::string literal = js_string_literal(in);
    expect_inert(literal);
    EXPECT_EQ(read_back(literal), out);
  }
}

TEST(DispatchScript, CallsTheDispatcherWithTwoLiterals) {
  EXPECT_EQ(dispatch_script("new-game", "{\n  \"id\": 1\n}"),
            R"(window.__quorvane_dispatch("new-game","{\n  \"id\": 1\n}");)");
}
