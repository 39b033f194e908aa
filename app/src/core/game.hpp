// The game record of one match, its replay copy and attachment, its JSON
// form for the window, and the league report with its upload.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logfile.hpp"
#include "core/mod.hpp"
#include "core/player_info.hpp"
#include "core/report_url.hpp"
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

// The player each action names, looked up by the one byte that names it: the
// first player of the list for each of the 256 sim ids an action can name
// (1000 to 1255). Built once per game, so tying an action to its player costs
// the same whatever the number of player slots. Refers to `players`, which
// must outlive it.
class ActionOwners {
 public:
  explicit ActionOwners(const std::vector<Player>& players);
  // The action's player, or nullptr (fewer than 4 data bytes, or no player
  // has the sim id it names).
  const Player* find(const Action& action) const;

 private:
  std::array<const Player*, 256> first_{};
};

// The action as the game keeps it (the player's name and relic id, all the
// data bytes), or nothing when it names no player of the list.
std::optional<Action> attribute_action_to_player(const ActionOwners& owners, const Action& action);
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

// League report: the record of one match sent to the league's endpoint,
// built from a finished game just before the upload.
struct Reporter {
  std::string date;
  std::string version;
};

struct ReportPlayer {
  std::uint64_t relic_id = 0;
  std::uint64_t hero = 0;
  std::uint64_t race = 0;
  std::string name;
  std::uint64_t steam_id = 0;
  std::uint64_t team = 0;
  std::uint64_t sim_id = 0;
  std::uint64_t slot = 0;
};

struct ReportMessage {
  std::string receiver;
  std::string sender;
  std::string body;
  std::uint64_t tick = 0;
  std::uint64_t player_id = 0;
};

struct Report {
  bool aborted = false;
  std::vector<Action> actions;
  bool dev = false;
  std::string id;
  std::string map;
  Reporter reporter;
  std::string replay;
  std::uint64_t mod_version = 0;
  bool ranked = false;
  bool league = false;
  std::uint64_t frames = 0;
  std::uint64_t ticks = 0;
  std::vector<ReportPlayer> players;
  std::vector<ReportMessage> messages;
  std::uint64_t winner = 0;
};

Report build_report(const Game& game);
// build_report with "replay" left empty: the upload lends the game's replay
// text to the report instead of copying it.
Report build_report_without_replay(const Game& game);
std::vector<ReportPlayer> to_report_players(const std::vector<Player>& players);
std::vector<ReportMessage> to_report_messages(const std::vector<Message>& messages);

// The report's JSON form (the request body is its compact text). Writing into
// memory cannot fail, so these return nothing.
void serialize_report(const Report& report, tembrook::json::Writer& writer);
void serialize_reporter(const Reporter& reporter, tembrook::json::Writer& writer);
void serialize_report_player(const ReportPlayer& player, tembrook::json::Writer& writer);
void serialize_report_message(const ReportMessage& message, tembrook::json::Writer& writer);

// Answers larger than this are not read whole: the read fails instead.
inline constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{16} << 20;

// Sends the report of `game` to report_url() (REPORT_URL) and records the
// answer in `game.status` / `game.replay`. Fails only when the request cannot
// be made (the address is not a valid URL); nothing is sent or logged then.
Result<> upload_report(Game& game);
// As upload_report, to an explicit endpoint (tests, benchmarks).
// Bounds of one upload: a server that stalls (less than one byte per second
// for `stall_seconds`) or that takes longer than `total_seconds` in all counts
// as no answer, so no server can hold the watcher forever.
struct UploadLimits {
  long stall_seconds = 120;
  long total_seconds = 15 * 60;
};
Result<> upload_report_to(Game& game, const std::string& url, UploadLimits limits = {});

// Decodes an answer body by the charset that its Content-Type names (UTF-8
// when it names none or one that is not known); bytes that do not decode
// become U+FFFD.
std::string decode_answer_body(std::string_view body, std::string_view content_type);

}  // namespace kestrow::core::game
