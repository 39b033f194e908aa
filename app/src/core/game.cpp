// The game record: filling it from the replay and the log, the replay copy
// and attachment, and its JSON form for the window.
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "core/game.hpp"
#include "platform/platform.hpp"

namespace kestrow::core::game {

namespace {

constexpr std::string_view COPY_FAILED = "Could not copy replay file";
// The lowest sim id an action can name; the other 255 follow it.
constexpr std::uint64_t FIRST_ACTION_SIM_ID = 1000;

// Room for the whole pretty text of the game, a little more than it takes,
// so that a text of megabytes is written into one buffer instead of being
// regrown (and copied) on the way. An action takes its fixed lines (at most
// about 120 bytes with 20-digit numbers) and a line of up to 13 bytes for
// each data byte its JSON form shows (at most 19); a message its fixed lines
// and its texts. Room that stays unused is never written to.
std::size_t pretty_game_room(const Game& game) {
  std::size_t room = 1024 + (game.replay ? game.replay->size() : 0) + 640 * game.players.size();
  for (const Message& message : game.messages)
    room += 128 + message.sender.size() + message.receiver.size() + message.body.size();
  for (const Action& action : game.actions)
    room += 128 + action.name.size() + 13 * std::min<std::size_t>(action.data.size(), 20);
  return room;
}

}  // namespace

ActionOwners::ActionOwners(const std::vector<Player>& players) {
  for (const Player& player : players) {
    if (player.sim_id < FIRST_ACTION_SIM_ID || player.sim_id - FIRST_ACTION_SIM_ID >= first_.size())
      continue;
    const Player*& slot = first_[player.sim_id - FIRST_ACTION_SIM_ID];
    if (slot == nullptr) slot = &player;  // a later player with the same sim id is never looked at
  }
}

const Player* ActionOwners::find(const Action& action) const {
  if (action.data.size() < 4) return nullptr;
  // The fourth byte names the player: sim id ((byte + 24) mod 256) + 1000.
  return first_[static_cast<std::uint8_t>(action.data[3] + 24)];
}

std::optional<Action> attribute_action_to_player(const ActionOwners& owners, const Action& action) {
  const Player* player = owners.find(action);
  if (player == nullptr) return std::nullopt;
  return Action{player->name, player->relic_id, action.data, action.tick};
}

std::optional<Action> attribute_action_to_player(const std::vector<Player>& players,
                                                 const Action& action) {
  return attribute_action_to_player(ActionOwners(players), action);
}

Game& fill_game(Game& game, tembrook::Replay&& replay, const logfile::LogGame& log_game) {
  // The players first: actions are tied to the merged players, whose sim ids
  // come from the log.
  game.players = player_info::merge_players(replay.players, log_game);

  MapInfo map;
  if (replay.map.kind == tembrook::ChunkKind::DataSdsc)
    if (auto* info = std::get_if<MapInfo>(&replay.map.payload)) map = std::move(*info);

  MatchSettings settings;
  if (replay.settings.kind == tembrook::ChunkKind::DataBase) {
    if (auto* base = std::get_if<tembrook::GameSettings>(&replay.settings.payload)) {
      settings.name = std::move(base->name);
      settings.mode = std::move(base->mode);
      settings.resources = std::move(base->resources);
      settings.locations = std::move(base->locations);
      settings.victory_points = base->victory_points;
    }
  }

  // Counted first, so that the kept actions (often tens of thousands) take
  // one block of their size rather than up to twice it from regrowing.
  const ActionOwners owners(game.players);
  std::size_t kept_count = 0;
  for (const Action& action : replay.actions) kept_count += owners.find(action) != nullptr;
  std::vector<Action> actions;
  actions.reserve(kept_count);
  for (const Action& action : replay.actions)
    if (auto kept = attribute_action_to_player(owners, action)) actions.push_back(std::move(*kept));

  game.aborted = log_game.aborted;
  game.id = log_game.id;
  game.frames = log_game.frames;
  game.map = std::move(map);
  game.game = std::move(settings);
  game.ended_at = replay.date;
  game.date = replay.date;
  game.actions = std::move(actions);
  game.messages = std::move(replay.messages);
  game.name = std::move(replay.name);
  game.md5 = std::move(replay.md5);
  game.mod_chksum = replay.mod_chksum;
  game.mod_version = replay.mod_version;
  game.ticks = replay.ticks;
  game.status.clear();
  game.dev.reset();
  game.replay.reset();
  return game;
}

std::string strip_map_prefix(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t from = 0;
  for (auto at = path.find(MAP_PATH_PREFIX); at != std::string_view::npos;
       at = path.find(MAP_PATH_PREFIX, from)) {
    out.append(path.substr(from, at - from));
    from = at + MAP_PATH_PREFIX.size();
  }
  out.append(path.substr(from));
  return out;
}

Result<> copy_replay(const Game& game, const std::filesystem::path& replay_path) {
  std::string name = std::to_string(game.id);
  name += '_';
  name += strip_map_prefix(game.map.path);
  name += ".rec";
  // Only a plain file name in the replay's own folder. A NUL byte would cut
  // the name short at the system call, so it is refused as well.
  if (name.find_first_of(std::string_view("\\/:\0", 4)) != std::string::npos)
    return fail(AppError::core(std::string(COPY_FAILED)));
  const std::filesystem::path destination = replay_path.parent_path() / name;
  if (!platform::copy_file_replace(replay_path, destination))
    return fail(AppError::core(std::string(COPY_FAILED)));
  return {};
}

Result<> attach_replay(Game& game, const std::filesystem::path& replay_path) {
  auto bytes = platform::read_whole_file(replay_path);
  if (!bytes) return fail(from_io_error(std::move(bytes).error()));
  // OpenSSL's encoder (RFC 4648, standard alphabet, "=" padding, no line
  // breaks); libsodium's is constant-time and several times slower on a
  // replay of some megabytes. EVP_EncodeBlock takes an int length, so large
  // files go in pieces of a multiple of 3 bytes, which encode independently.
  constexpr std::size_t PIECE = std::size_t{3} << 28;
  static_assert(PIECE <= INT_MAX);
  const std::string& raw = *bytes;
  std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');  // + the NUL it writes
  std::size_t written = 0;
  for (std::size_t at = 0; at < raw.size(); at += PIECE) {
    const std::size_t n = std::min(PIECE, raw.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(text.data() + written),
        reinterpret_cast<const unsigned char*>(raw.data() + at), static_cast<int>(n)));
  }
  text.resize(written);
  std::string().swap(*bytes);  // the bytes go before the text moves into the game
  game.replay = std::move(text);
  return {};
}

void serialize_game_settings(const MatchSettings& settings, tembrook::json::Writer& writer) {
  writer.begin_object();
  writer.member("name", settings.name);
  writer.member("mode", settings.mode);
  writer.member("resources", settings.resources);
  writer.member("locations", settings.locations);
  writer.member("victory_points", settings.victory_points);
  writer.end_object();
}

std::string game_json(const Game& game) {
  std::string out;
  out.reserve(pretty_game_room(game));
  tembrook::json::Writer writer(tembrook::json::Style::Pretty, out);
  writer.begin_object();
  writer.member("id", game.id);
  writer.member("name", game.name);
  writer.member("mod_chksum", game.mod_chksum);
  writer.member("mod_version", game.mod_version);
  writer.member("md5", game.md5);
  writer.member("date", game.date);
  writer.member("ticks", game.ticks);
  writer.key("game");
  serialize_game_settings(game.game, writer);
  writer.key("map");
  tembrook::serialize_map_info(game.map, writer);
  writer.key("players");
  writer.begin_array();
  for (const Player& player : game.players) player_info::serialize_player(player, writer);
  writer.end_array();
  writer.key("messages");
  writer.begin_array();
  for (const Message& message : game.messages) tembrook::serialize_message(message, writer);
  writer.end_array();
  writer.key("actions");
  writer.begin_array();
  for (const Action& action : game.actions) tembrook::serialize_action(action, writer);
  writer.end_array();
  writer.member("aborted", game.aborted);
  writer.member("frames", game.frames);
  writer.member("ended_at", game.ended_at);
  writer.member("status", game.status);
  writer.key("dev");
  if (game.dev) {
    writer.value(*game.dev);
  } else {
    writer.null();
  }
  writer.key("replay");
  if (game.replay) {
    writer.value(*game.replay);
  } else {
    writer.null();
  }
  writer.end_object();
  return out;
}

tembrook::Expected<void, ShellError> emit_new_game(const Game& game, Window& window) {
  // The writer into memory cannot fail, so only the shell's error can come back.
  return window.emit(NEW_GAME_EVENT, game_json(game));
}

}  // namespace kestrow::core::game
