// Feeds arbitrary bytes to the replay parser and, when they parse, writes the
// records as JSON in both styles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tembrook/json.hpp"
#include "tembrook/replay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto replay = tembrook::parse_replay_buffer(std::vector<std::uint8_t>(data, data + size));
  if (!replay) {
    // Every failure carries a message.
    if (replay.error().what().empty()) __builtin_trap();
    return 0;
  }
  for (const auto style : {tembrook::json::Style::Compact, tembrook::json::Style::Pretty}) {
    std::string out;
    tembrook::json::Writer writer(style, out);
    writer.begin_object();
    writer.key("map");
    if (const tembrook::MapInfo* map = replay->map.map_info()) {
      tembrook::serialize_map_info(*map, writer);
    } else {
      writer.null();
    }
    writer.key("messages");
    writer.begin_array();
    for (const auto& message : replay->messages) tembrook::serialize_message(message, writer);
    writer.end_array();
    writer.key("actions");
    writer.begin_array();
    for (const auto& action : replay->actions) tembrook::serialize_action(action, writer);
    writer.end_array();
    writer.end_object();
  }
  return 0;
}
