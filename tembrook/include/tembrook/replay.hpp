// Public records and entry point of the replay reader.
//
// `read_replay` turns a Dawn of War II - Retribution replay file (a header, a
// sequence of tagged chunks, then a stream of tick records) into a `Replay`.
// It keeps no state between calls, starts no thread and logs nothing; calls on
// different threads are independent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tembrook/expected.hpp"
#include "tembrook/json.hpp"

namespace tembrook {

enum class ReplayErrorKind { Os, UnexpectedEnd, InvalidPosition, InvalidData };

// The reader's error: a kind and its message text. `Os` errors also carry the
// system's error code and read "<description> (os error N)".
struct ReplayError {
  ReplayErrorKind kind;
  std::string message{};
  int os_code = 0;

  // The display text of the error: exactly its message.
  const std::string& what() const { return message; }

  static ReplayError os(int code);
  static ReplayError unexpected_end();
  static ReplayError invalid_position();
  static ReplayError invalid_data(std::string message);
};

inline constexpr std::string_view UNEXPECTED_END_TEXT = "failed to fill whole buffer";
inline constexpr std::string_view INVALID_POSITION_TEXT =
    "invalid seek to a negative or overflowing position";
inline constexpr std::string_view INVALID_REPLAY_TEXT = "invalid replay file";
inline constexpr std::string_view INVALID_ACTION_TEXT = "invalid action";

inline constexpr std::string_view REPLAY_MAGIC = "DOW2_REC";
inline constexpr std::size_t HEADER_DATE_UNITS = 19;
inline constexpr std::size_t CHUNK_HEADER_SIZE = 28;
inline constexpr std::uint32_t VICTORY_POINT_CONTROL_ID = 0x1576EB00;
inline constexpr std::array<std::uint8_t, 5> KEPT_ACTION_TYPES = {3, 5, 15, 50, 78};

enum class ChunkKind { DataBase, DataData, DataSdsc, DataInfo, FoldInfo, Folder };

struct GameSettings {
  std::string name{};
  std::string mode{};
  std::string resources{};
  std::string locations{};
  std::uint32_t victory_points = 0;
};

struct MapInfo {
  std::string name{};
  std::string description{};
  std::string abbrname{};
  std::uint32_t maxplayers = 0;
  std::string path{};
  std::string date{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ReplayPlayer {
  std::string name{};
  std::uint32_t kind = 0;
  std::uint32_t team = 0;
  std::string extra_text{};
  std::uint64_t relic_id = 0;
  std::uint32_t rank = 0;
  std::uint32_t cpu = 0;
  std::uint32_t hero = 0;
  std::uint8_t primary_color = 0;
  std::uint8_t secondary_color = 0;
  std::uint8_t trim_color = 0;
  std::uint8_t accessory_color = 0;
  std::string skin_path{};
  std::string skin_name{};
  std::uint8_t id = 0;
};

// One decoded chunk. `payload` holds the record of its kind: GameSettings for
// DataBase, MapInfo for DataSdsc, ReplayPlayer for DataInfo, nothing otherwise.
struct Chunk {
  ChunkKind kind = ChunkKind::Folder;
  std::uint32_t value = 0;
  std::variant<std::monostate, GameSettings, MapInfo, ReplayPlayer> payload{};

  const GameSettings* settings() const { return std::get_if<GameSettings>(&payload); }
  const MapInfo* map_info() const { return std::get_if<MapInfo>(&payload); }
  const ReplayPlayer* player() const { return std::get_if<ReplayPlayer>(&payload); }
};

struct Message {
  std::uint32_t tick = 0;
  std::string sender{};
  std::string receiver{};  // "all", "team" or "observers"
  std::string body{};
  std::uint8_t player_id = 0;
};

struct Action {
  std::string name{};
  std::uint64_t relic_id = 0;
  std::vector<std::uint8_t> data{};  // byte 1: action type, byte 3: player id
  std::uint32_t tick = 0;
};

struct Replay {
  std::string name{};
  std::string md5;
  std::string date{};
  Chunk settings{};
  Chunk map{};
  std::vector<Chunk> players{};
  std::vector<Chunk> other_slots{};
  std::vector<Message> messages{};
  std::vector<Action> actions{};
  std::uint32_t mod_chksum = 0;
  std::uint32_t mod_version = 0;
  std::uint32_t ticks = 0;
};

using ReplayResult = Expected<Replay, ReplayError>;

// Reads the replay file at `path` (UTF-8 text). The file is opened read-only
// without denying the game access to it, read whole, and closed before parsing.
ReplayResult read_replay(const std::string& path);

// The driver behind `read_replay`: file access, then the parse of the bytes.
ReplayResult parse_replay_file(const std::string& path);

// Parses a replay already held in memory (the same rules, minus the file
// access). Used by the fuzzer and the benchmarks.
ReplayResult parse_replay_buffer(std::vector<std::uint8_t> buffer);

// JSON forms of the records, written at the writer's current nesting depth.
void serialize_action(const Action& action, json::Writer& writer);
void serialize_map_info(const MapInfo& map_info, json::Writer& writer);
void serialize_message(const Message& message, json::Writer& writer);

}  // namespace tembrook
