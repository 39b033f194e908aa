// The JSON writer and the JSON forms of the replay records.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "tembrook/json.hpp"
#include "tembrook/replay.hpp"

namespace tembrook {
namespace {

using json::Style;
using json::Writer;

// Builds a fresh Writer over an empty string for each call, so the compact and pretty runs of one
// case never share output or nesting state.
std::string write(Style style, const std::function<void(Writer&)>& body) {
  std::string out;
  Writer writer(style, out);
  body(writer);
  return out;
}

TEST(JsonWriter, NestingAndEmptyContainers) {
  struct Case {
    const char* name;
    std::function<void(Writer&)> body;
    const char* compact;
    const char* pretty;
  };
  // Each body runs twice, once per Style; pretty form indents two spaces per level, and an empty
  // container stays "[]" or "{}" on the line of its key or value in both styles.
  const Case cases[] = {
      {"empty_array",
       [](Writer& w) {
         w.begin_array();
         w.end_array();
       },
       "[]", "[]"},
      {"empty_object",
       [](Writer& w) {
         w.begin_object();
         w.end_object();
       },
       "{}", "{}"},
      {"scalars",
       [](Writer& w) {
         w.begin_array();
         w.value(std::uint64_t{0});
         w.value(true);
         w.value(false);
         w.null();
         w.value("");
         // This is the largest std::uint64_t, and both styles must print it in full without
         // rounding.
         w.value(std::uint64_t{18446744073709551615u});
         w.end_array();
       },
       "[0,true,false,null,\"\",18446744073709551615]",
       "[\n  0,\n  true,\n  false,\n  null,\n  \"\",\n  18446744073709551615\n]"},
      {"depth_three",
       [](Writer& w) {
         w.begin_object();
         w.key("a");
         w.begin_array();
         w.begin_object();
         w.member("b", std::uint32_t{1});
         w.key("c");
         w.begin_array();
         w.end_array();
         w.key("d");
         w.begin_object();
         w.end_object();
         w.end_object();
         // Back inside the outer array, so this value comes after the closed object with a comma,
         // at the array's depth.
         w.value(std::uint8_t{2});
         w.end_array();
         w.member("e", "x");
         w.end_object();
       },
       R"({"a":[{"b":1,"c":[],"d":{}},2],"e":"x"})",
       "{\n  \"a\": [\n    {\n      \"b\": 1,\n      \"c\": [],\n      \"d\": {}\n    },\n    2\n"
       "  ],\n  \"e\": \"x\"\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write(Style::Compact, c.body), c.compact);
    EXPECT_EQ(write(Style::Pretty, c.body), c.pretty);
  }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x0b", 3), R"("\u0001\u001f\u000b")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x7f", "\"\x7f\""},
      {"Zoë 中文 \U0001F600", "\"Zoë 中文 \U0001F600\""},
  };
  for (const Case& c : cases) {
    std::string out;
    json::append_escaped(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

// The aggregate is built in the order name, relic_id, data, tick, while the JSON keys come out as
// relic_id, name, tick, data.
Action action_with(std::vector<std::uint8_t> data) { return Action{"", 0, std::move(data), 100}; }

std::string compact_action(const Action& action) {
  return write(Style::Compact, [&](Writer& w) { serialize_action(action, w); });
}

TEST(ActionJson, CompactAndPrettyForms) {
  // The first data byte (9) is left out of the JSON, so this prints [3,0,7].
  const Action action = action_with({9, 3, 0, 7});
  EXPECT_EQ(compact_action(action), R"({"relic_id":0,"name":"","tick":100,"data":[3,0,7]})");
  EXPECT_EQ(write(Style::Pretty, [&](Writer& w) { serialize_action(action, w); }),
            "{\n  \"relic_id\": 0,\n  \"name\": \"\",\n  \"tick\": 100,\n  \"data\": [\n    3,\n"
            "    0,\n    7\n  ]\n}");
  // Inside a list (depth 1), with an empty data list on the key's line.
  const Action named{"Zoë \"Z\"\\\t\x01", 18446744073709551615u, {1}, 4294967295u};
  EXPECT_EQ(write(Style::Pretty,
                  [&](Writer& w) {
                    w.begin_array();
                    serialize_action(named, w);
                    w.end_array();
                  }),
            "[\n  {\n    \"relic_id\": 18446744073709551615,\n    \"name\": \"Zoë \\\"Z\\\"\\\\\\t"
            "\\u0001\",\n    \"tick\": 4294967295,\n    \"data\": []\n  }\n]");
}

TEST(ActionJson, DataHoldsBytesOneToNineteen) {
  const auto numbers = [](std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) text.push_back(',');
      text.append(std::to_string(i));
    }
    return text;
  };
  struct Case {
    std::size_t length;
    std::string data;
  };
  // Only indices 1 to 19 are written: length 1 gives nothing, 4 gives 1,2,3, and 25 or 255 stop at
  // 19.
  const Case cases[] = {{0, ""},
                        {1, ""},
                        {2, "1"},
                        {4, "1,2,3"},
                        {20, numbers(1, 20)},
                        {25, numbers(1, 20)},
                        {255, numbers(1, 20)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<std::uint8_t> data(c.length);
    // Each byte equals its own index, so the printed numbers show exactly which positions
    // survived; 255 bytes still fit, since they run from 0 to 254.
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    EXPECT_EQ(compact_action(action_with(data)),
              R"({"relic_id":0,"name":"","tick":100,"data":[)" + c.data + "]}");
  }
}

TEST(MapInfoJson, PrettyFormInRecordOrder) {
  // The 32-bit maximum for maxplayers must print in full, and each backslash in the path is
  // doubled in the JSON.
  const MapInfo map{"Calderis",   "",  "CR", 4294967295u, "DATA:maps\\pvp\\2p_calderis",
                    "2023-01-05", 512, 0};
  EXPECT_EQ(write(Style::Pretty, [&](Writer& w) { serialize_map_info(map, w); }),
            "{\n  \"name\": \"Calderis\",\n  \"description\": \"\",\n  \"abbrname\": \"CR\",\n"
            "  \"maxplayers\": 4294967295,\n  \"path\": \"DATA:maps\\\\pvp\\\\2p_calderis\",\n"
            "  \"date\": \"2023-01-05\",\n  \"width\": 512,\n  \"height\": 0\n}");
}

TEST(MessageJson, PrettyFormInRecordOrder) {
  // The Cyrillic sender stays raw UTF-8, while the newline in the body becomes \n in both styles.
  const Message message{0, "Ямато", "observers", "gg\nwp", 255};
  EXPECT_EQ(write(Style::Pretty, [&](Writer& w) { serialize_message(message, w); }),
            "{\n  \"tick\": 0,\n  \"sender\": \"Ямато\",\n  \"receiver\": \"observers\",\n"
            "  \"body\": \"gg\\nwp\",\n  \"player_id\": 255\n}");
  EXPECT_EQ(
      write(Style::Compact, [&](Writer& w) { serialize_message(message, w); }),
      R"({"tick":0,"sender":"Ямато","receiver":"observers","body":"gg\nwp","player_id":255})");
}

}  // namespace
}  // namespace tembrook
