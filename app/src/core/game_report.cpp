// The league report: built from a finished game, written as compact JSON.
#include "core/game.hpp"

namespace kestrow::core::game {

// Aggregate order of ReportPlayer's members (relic_id, hero, race, name, steam_id, team, sim_id,
// slot): swapping two same-typed members in the struct would silently swap the values here; an
// empty list gives an empty vector.
std::vector<ReportPlayer> to_report_players(const std::vector<Player>& players) {
  std::vector<ReportPlayer> out;
  out.reserve(players.size());
  for (const Player& p : players)
    out.push_back({p.relic_id, p.hero, p.race, p.name, p.steam_id, p.team, p.sim_id, p.slot});
  return out;
}

// One ReportMessage per message, in the same order, in the member order of ReportMessage.
std::vector<ReportMessage> to_report_messages(const std::vector<Message>& messages) {
  std::vector<ReportMessage> out;
  out.reserve(messages.size());
  for (const Message& m : messages)
    out.push_back({m.receiver, m.sender, m.body, m.tick, m.player_id});
  return out;
}

// Copies the whole Base64 text, megabytes for a large replay; with no replay attached, "replay"
// stays an empty string.
Report build_report(const Game& game) {
  Report report = build_report_without_replay(game);
  if (game.replay) report.replay = *game.replay;
  return report;
}

// ranked and league are always false; an unknown dev counts as false.
Report build_report_without_replay(const Game& game) {
  Report report;
  // The winner is the team of the first player in the list with status Won; with none it stays 0.
  for (const Player& player : game.players) {
    if (player.status == player_info::PlayerStatus::Won) {
      report.winner = player.team;
      break;
    }
  }
  report.aborted = game.aborted;
  report.actions = game.actions;
  report.dev = game.dev.value_or(false);
  // Written as decimal text, e.g. id 42 gives "42".
  report.id = std::to_string(game.id);
  // E.g. "DATA:maps\pvp\x" gives "x".
  report.map = strip_map_prefix(game.map.path);
  // The reporter date is the game's date, which fill_game takes from the replay.
  report.reporter = {game.date, std::string(REPORTER_VERSION)};
  report.mod_version = game.mod_version;
  report.ranked = false;
  report.league = false;
  report.frames = game.frames;
  report.ticks = game.ticks;
  report.players = to_report_players(game.players);
  report.messages = to_report_messages(game.messages);
  return report;
}

void serialize_reporter(const Reporter& reporter, tembrook::json::Writer& writer) {
  writer.begin_object();
  writer.member("date", reporter.date);
  writer.member("version", reporter.version);
  writer.end_object();
}

void serialize_report_player(const ReportPlayer& player, tembrook::json::Writer& writer) {
  writer.begin_object();
  writer.member("relic_id", player.relic_id);
  writer.member("hero", player.hero);
  writer.member("race", player.race);
  writer.member("name", player.name);
  writer.member("steam_id", player.steam_id);
  writer.member("team", player.team);
  writer.member("sim_id", player.sim_id);
  writer.member("slot", player.slot);
  writer.end_object();
}

void serialize_report_message(const ReportMessage& message, tembrook::json::Writer& writer) {
  writer.begin_object();
  writer.member("receiver", message.receiver);
  writer.member("sender", message.sender);
  writer.member("body", message.body);
  writer.member("tick", message.tick);
  writer.member("player_id", message.player_id);
  writer.end_object();
}

// Members are written in this fixed order; "replay" is always a string, never null, unlike in
// game_json.
void serialize_report(const Report& report, tembrook::json::Writer& writer) {
  writer.begin_object();
  writer.member("aborted", report.aborted);
  writer.key("actions");
  writer.begin_array();
  for (const Action& action : report.actions) tembrook::serialize_action(action, writer);
  writer.end_array();
  writer.member("dev", report.dev);
  writer.member("id", report.id);
  writer.member("map", report.map);
  writer.key("reporter");
  serialize_reporter(report.reporter, writer);
  writer.member("replay", report.replay);
  writer.member("mod_version", report.mod_version);
  writer.member("ranked", report.ranked);
  writer.member("league", report.league);
  writer.member("frames", report.frames);
  writer.member("ticks", report.ticks);
  writer.key("players");
  writer.begin_array();
  // Players and messages go through this file's report forms; actions use the same
  // serialize_action as the window's JSON.
  for (const ReportPlayer& player : report.players) serialize_report_player(player, writer);
  writer.end_array();
  writer.key("messages");
  writer.begin_array();
  for (const ReportMessage& message : report.messages) serialize_report_message(message, writer);
  writer.end_array();
  writer.member("winner", report.winner);
  writer.end_object();
}

}  // namespace kestrow::core::game
