// JSON forms of the replay records.
#include <algorithm>

#include "tembrook/replay.hpp"

namespace tembrook {

namespace {

// "data" carries the bytes from position 1 up to position 19: byte 0 is never
// written and the first number is the action type.
constexpr std::size_t DATA_JSON_END = 20;

}  // namespace

void serialize_action(const Action& action, json::Writer& writer) {
  writer.begin_object();
  writer.member("relic_id", action.relic_id);
  writer.member("name", action.name);
  writer.member("tick", action.tick);
  writer.key("data");
  writer.begin_array();
  const std::size_t end = std::min(action.data.size(), DATA_JSON_END);
  for (std::size_t i = 1; i < end; ++i) writer.value(action.data[i]);
  writer.end_array();
  writer.end_object();
}

void serialize_map_info(const MapInfo& map_info, json::Writer& writer) {
  writer.begin_object();
  writer.member("name", map_info.name);
  writer.member("description", map_info.description);
  writer.member("abbrname", map_info.abbrname);
  writer.member("maxplayers", map_info.maxplayers);
  writer.member("path", map_info.path);
  writer.member("date", map_info.date);
  writer.member("width", map_info.width);
  writer.member("height", map_info.height);
  writer.end_object();
}

void serialize_message(const Message& message, json::Writer& writer) {
  writer.begin_object();
  writer.member("tick", message.tick);
  writer.member("sender", message.sender);
  writer.member("receiver", message.receiver);
  writer.member("body", message.body);
  writer.member("player_id", message.player_id);
  writer.end_object();
}

}  // namespace tembrook
