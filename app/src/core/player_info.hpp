// Player lines of the game's log, their results, and the game's players
// merged from the log and the replay's player slots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tembrook/json.hpp"
#include "tembrook/replay.hpp"

namespace kestrow::core::logfile {
struct LogGame;
}

namespace kestrow::core::player_info {

enum class PlayerStatus : std::uint8_t {
  Unknown = 0,
  Won = 1,
  Conceded = 2,
  Killed = 3,
  Playing = 4,
  Outofsync = 5,
  Dropped = 6,
};

struct LogPlayer {
  std::uint64_t sim_id = 0;
  std::uint64_t race_id = 0;
  std::uint64_t team_id = 0;
  std::uint64_t relic_id = 0;
  std::uint64_t steam_id = 0;
  std::uint64_t slot = 0;
  PlayerStatus status = PlayerStatus::Unknown;
};

struct Player {
  std::uint64_t slot = 0;
  std::uint64_t steam_id = 0;
  std::uint64_t sim_id = 0;
  PlayerStatus status = PlayerStatus::Unknown;
  std::string name;
  std::uint32_t kind = 0;
  std::uint32_t team = 0;
  std::uint64_t race = 0;
  std::uint64_t relic_id = 0;
  std::uint32_t rank = 0;
  std::uint32_t cpu = 0;
  std::uint32_t hero = 0;
  std::uint8_t primary_color = 0;
  std::uint8_t secondary_color = 0;
  std::uint8_t trim_color = 0;
  std::uint8_t accessory_color = 0;
  std::string skin_path;
  std::string skin_name;
  std::uint8_t id = 0;

  static Player default_player() { return {}; }
};

// Reads a log number: ASCII digits only, at most 18446744073709551615.
std::optional<std::uint64_t> read_number(std::string_view text);

// `captures[i]` is capture group i of a line matched by the result-form
// pattern (bracketed = false) or the bracketed-form pattern (bracketed = true).
LogPlayer log_player_from_captures(const std::vector<std::string_view>& captures, bool bracketed);
PlayerStatus parse_player_status(std::string_view token);

Player merge_player(const LogPlayer& log_player, const tembrook::ReplayPlayer& replay_player);
std::vector<Player> merge_players(const std::vector<tembrook::Chunk>& slots,
                                  const logfile::LogGame& log_game);

std::string_view player_status_text(PlayerStatus status);
void serialize_player_status(PlayerStatus status, tembrook::json::Writer& writer);
void serialize_player(const Player& player, tembrook::json::Writer& writer);

}  // namespace kestrow::core::player_info
