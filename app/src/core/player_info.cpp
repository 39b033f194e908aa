/*
 * Reads player lines captured from the game's log into LogPlayer values, pairs each with the
 * replay's player slot at the same position to build a Player, and writes a Player as one JSON
 * object. Missing or unreadable numbers become 0 and unknown status tokens become Unknown, so
 * parsing a player line cannot fail. A slot without replay data, or without a log line at its
 * position, yields a default player.
 */
#include "core/player_info.hpp"

#include <charconv>

#include "core/logfile.hpp"

namespace kestrow::core::player_info {

// Empty text fails in from_chars, and text such as "12a" or "+5" is rejected because it is not
// consumed entirely, so each of these gives nullopt.
std::optional<std::uint64_t> read_number(std::string_view text) {
  // from_chars takes ASCII digits only (no sign for an unsigned type) and
  // reports a value beyond the type's range; the whole text must be consumed.
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Tokens must match exactly and with the same case, so "ps_won" or an empty token gives Unknown;
// Dropped is never returned here and is set only by log_player_from_captures.
PlayerStatus parse_player_status(std::string_view token) {
  if (token == "PS_WON") return PlayerStatus::Won;
  if (token == "PS_CONCEDED") return PlayerStatus::Conceded;
  if (token == "PS_KILLED") return PlayerStatus::Killed;
  if (token == "PS_PLAYING") return PlayerStatus::Playing;
  if (token == "PS_OUTOFSYNC") return PlayerStatus::Outofsync;
  return PlayerStatus::Unknown;
}

// Group 0 (the whole match) is not read. slot and steam_id are never set here and stay 0. A
// bracketed line leaves relic_id at 0, and a result-form line without group 5 keeps status at
// Unknown.
LogPlayer log_player_from_captures(const std::vector<std::string_view>& captures, bool bracketed) {
  auto number = [&](std::size_t group) -> std::uint64_t {
    // A group that is missing or not a number gives 0; for example, with captures {"...", "7",
    // "x"}, groups 1, 2 and 3 give 7, 0 and 0.
    return group < captures.size() ? read_number(captures[group]).value_or(0) : 0;
  };
  LogPlayer player;
  player.sim_id = number(1);
  player.race_id = number(2);
  player.team_id = number(3);
  if (bracketed) {
    player.status = PlayerStatus::Dropped;
  } else {
    player.relic_id = number(4);
    if (captures.size() > 5) player.status = parse_player_status(captures[5]);
  }
  return player;
}

// slot, steam_id, sim_id, status and race come from the log line, and every other field comes from
// the replay; the log's team_id and relic_id are not carried over.
Player merge_player(const LogPlayer& log_player, const tembrook::ReplayPlayer& replay_player) {
  Player player;
  player.slot = log_player.slot;
  player.steam_id = log_player.steam_id;
  player.sim_id = log_player.sim_id;
  player.status = log_player.status;
  player.name = replay_player.name;
  player.kind = replay_player.kind;
  player.team = replay_player.team;
  player.race = log_player.race_id;
  player.relic_id = replay_player.relic_id;
  player.rank = replay_player.rank;
  player.cpu = replay_player.cpu;
  player.hero = replay_player.hero;
  player.primary_color = replay_player.primary_color;
  player.secondary_color = replay_player.secondary_color;
  player.trim_color = replay_player.trim_color;
  player.accessory_color = replay_player.accessory_color;
  player.skin_path = replay_player.skin_path;
  player.skin_name = replay_player.skin_name;
  player.id = replay_player.id;
  return player;
}

// The output always has one entry per slot. Extra log players beyond the slot count are ignored.
// With 3 slots and 2 log players, the third entry is a default player, and so is any slot that is
// not DataInfo or has no player.
std::vector<Player> merge_players(const std::vector<tembrook::Chunk>& slots,
                                  const logfile::LogGame& log_game) {
  // Paired by position: the i-th player line of the log with the i-th slot.
  std::vector<Player> players;
  // Reserves exactly the final size, since exactly one push_back happens per slot.
  players.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const tembrook::Chunk& slot = slots[i];
    const tembrook::ReplayPlayer* replay_player =
        slot.kind == tembrook::ChunkKind::DataInfo ? slot.player() : nullptr;
    if (i < log_game.players.size() && replay_player != nullptr)
      players.push_back(merge_player(log_game.players[i], *replay_player));
    else
      players.push_back(Player::default_player());
  }
  return players;
}

std::string_view player_status_text(PlayerStatus status) {
  switch (status) {
    case PlayerStatus::Unknown:
      return "Unknown";
    case PlayerStatus::Won:
      return "Won";
    case PlayerStatus::Conceded:
      return "Conceded";
    case PlayerStatus::Killed:
      return "Killed";
    case PlayerStatus::Playing:
      return "Playing";
    case PlayerStatus::Outofsync:
      return "Outofsync";
    case PlayerStatus::Dropped:
      return "Dropped";
  }
  // Reached only for a value outside the enumerators, such as a PlayerStatus cast from an
  // out-of-range byte.
  return "Unknown";
}

// Writes a bare string value, so the caller must have written the key first, as serialize_player
// does.
void serialize_player_status(PlayerStatus status, tembrook::json::Writer& writer) {
  writer.value(player_status_text(status));
}

// Writes 19 members, with keys in the same order as the fields of Player.
void serialize_player(const Player& player, tembrook::json::Writer& writer) {
  writer.begin_object();
  writer.member("slot", player.slot);
  writer.member("steam_id", player.steam_id);
  writer.member("sim_id", player.sim_id);
  // The key goes out on its own so the status is written as its name, for example Won as "Won",
  // and not as its number.
  writer.key("status");
  serialize_player_status(player.status, writer);
  writer.member("name", std::string_view(player.name));
  writer.member("kind", player.kind);
  writer.member("team", player.team);
  writer.member("race", player.race);
  writer.member("relic_id", player.relic_id);
  writer.member("rank", player.rank);
  writer.member("cpu", player.cpu);
  writer.member("hero", player.hero);
  writer.member("primary_color", player.primary_color);
  writer.member("secondary_color", player.secondary_color);
  writer.member("trim_color", player.trim_color);
  writer.member("accessory_color", player.accessory_color);
  writer.member("skin_path", std::string_view(player.skin_path));
  writer.member("skin_name", std::string_view(player.skin_name));
  writer.member("id", player.id);
  writer.end_object();
}

}  // namespace kestrow::core::player_info
