// The game record of one match, its replay copy and attachment, its JSON
// form for the window, and the league report with its upload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logfile.hpp"
#include "core/mod.hpp"
#include "core/player_info.hpp"
#include "core/window.hpp"
#include "tembrook/json.hpp"
#include "tembrook/replay.hpp"

namespace kestrow::core::game {

using player_info::Player;
using tembrook::Action;
using tembrook::MapInfo;
using tembrook::Message;

inline constexpr std::string_view MAP_PATH_PREFIX = "DATA:maps\\pvp\\";
inline constexpr std::string_view REPORTER_VERSION = "0.4";
inline constexpr std::string_view NEW_GAME_EVENT = "new-game";

struct MatchSettings {
  std::string name;
  std::string mode;
  std::string resources;
  std::string locations;
  std::uint64_t victory_points = 0;
};

struct Game {
  std::uint64_t id = 0;
  std::string name;
  std::uint64_t mod_chksum = 0;
  std::uint64_t mod_version = 0;
  std::string md5;
  std::string date;
  std::uint64_t ticks = 0;
  MatchSettings game;
  MapInfo map;
  std::vector<Player> players;
  std::vector<Message> messages;
  std::vector<Action> actions;
  bool aborted = false;
  std::uint64_t frames = 0;
  std::string ended_at;
  std::string status;
  std::optional<bool> dev;
  std::optional<std::string> replay;

  static Game default_game() { return {}; }
};

// Fills every field of `game` from the replay (consumed) and the log game.
Game& fill_game(Game& game, tembrook::Replay&& replay, const logfile::LogGame& log_game);
std::optional<Action> attribute_action_to_player(const std::vector<Player>& players,
                                                 const Action& action);

// Removes every MAP_PATH_PREFIX in one left-to-right pass.
std::string strip_map_prefix(std::string_view path);

Result<> copy_replay(const Game& game, const std::filesystem::path& replay_path);
Result<> attach_replay(Game& game, const std::filesystem::path& replay_path);

void serialize_game_settings(const MatchSettings& settings, tembrook::json::Writer& writer);
// The pretty JSON text of the game (the "new-game" payload).
std::string game_json(const Game& game);
tembrook::Expected<void, ShellError> emit_new_game(const Game& game, Window& window);

// League report.
struct Reporter {
  std::string date;
  std::string version;
};
// (Report, ReportPlayer, ReportMessage, build_report, serialize_report: to come.)

// Sends the report of `game` to REPORT_URL and records the answer in
// `game.status` / `game.replay`. Fails only when the request cannot be made.
Result<> upload_report(Game& game);
// As upload_report, to an explicit endpoint (tests, benchmarks).
Result<> upload_report_to(Game& game, const std::string& url);

}  // namespace kestrow::core::game
