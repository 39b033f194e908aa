// The game record's pretty JSON and the new-game event; the league report
// and its compact JSON.
#include <gtest/gtest.h>

#include <string>

#include "core/game.hpp"
#include "support/recording_window.hpp"

namespace kestrow::core::game {
namespace {

using player_info::PlayerStatus;

Player sample_player() {
  Player p;
  p.slot = 1;
  p.steam_id = 7656;
  p.sim_id = 1000;
  // The status is written by its name, "Outofsync", not by its number.
  p.status = PlayerStatus::Outofsync;
  p.name = "Zo\xc3\xab\t\"x\"\\\x01";
  p.kind = 2;
  p.team = 1;
  p.race = 3;
  p.relic_id = 501;
  p.rank = 4;
  p.cpu = 0;
  p.hero = 5;
  p.primary_color = 1;
  p.secondary_color = 2;
  p.trim_color = 3;
  p.accessory_color = 4;
  p.skin_path = "art\\skin";
  p.skin_name = "sk";
  p.id = 9;
  return p;
}

Game sample_game() {
  Game g;
  // The id is 2^64-1, mod_chksum is 2^32-1 and victory_points is 2^31. The expected text shows
  // each as a plain unsigned integer, so none may be narrowed or turned into a signed or floating
  // value.
  g.id = 18446744073709551615ull;
  g.mod_chksum = 4294967295u;
  g.mod_version = 1;
  g.md5 = "abc";
  g.date = "2024-05-01";
  g.ticks = 100;
  g.game = {"Annihilate", "1v1", "standard", "fixed", 2147483648u};
  // The quotes in the map name and the backslash in the description check escaping inside a nested
  // object.
  g.map = {"Angel \"Forest\"", "d\\e", "af", 4, "DATA:maps\\pvp\\af", "2010", 512, 256};
  g.players = {sample_player()};
  g.messages = {tembrook::Message{10, "A", "all", "gl\nhf \xd0\x9f\xd1\x80\xd0\xb8", 255}};
  // The action holds four data bytes, but both JSON forms write only the last three ([3,0,232]).
  // The built report still holds all four, as FieldsTakenFromTheGame checks.
  g.actions = {Action{"A", 501, {9, 3, 0, 232}, 100}};
  g.frames = 7;
  g.ended_at = g.date;
  // A status that itself holds JSON is written as one escaped string, not as a nested object.
  g.status = R"({"response":"ok"})";
  g.replay = "TWFu";
  return g;
}

// The exact text of the pretty form: two-space indent, a fixed key order, empty lists as [], null
// for an unset dev or replay, and no newline at the end.
constexpr std::string_view DEFAULT_GAME_JSON = R"json({
  "id": 0,
  "name": "",
  "mod_chksum": 0,
  "mod_version": 0,
  "md5": "",
  "date": "",
  "ticks": 0,
  "game": {
    "name": "",
    "mode": "",
    "resources": "",
    "locations": "",
    "victory_points": 0
  },
  "map": {
    "name": "",
    "description": "",
    "abbrname": "",
    "maxplayers": 0,
    "path": "",
    "date": "",
    "width": 0,
    "height": 0
  },
  "players": [],
  "messages": [],
  "actions": [],
  "aborted": false,
  "frames": 0,
  "ended_at": "",
  "status": "",
  "dev": null,
  "replay": null
})json";

constexpr std::string_view SAMPLE_GAME_JSON = R"json({
  "id": 18446744073709551615,
  "name": "",
  "mod_chksum": 4294967295,
  "mod_version": 1,
  "md5": "abc",
  "date": "2024-05-01",
  "ticks": 100,
  "game": {
    "name": "Annihilate",
    "mode": "1v1",
    "resources": "standard",
    "locations": "fixed",
    "victory_points": 2147483648
  },
  "map": {
    "name": "Angel \"Forest\"",
    "description": "d\\e",
    "abbrname": "af",
    "maxplayers": 4,
    "path": "DATA:maps\\pvp\\af",
    "date": "2010",
    "width": 512,
    "height": 256
  },
  "players": [
    {
      "slot": 1,
      "steam_id": 7656,
      "sim_id": 1000,
      "status": "Outofsync",
      "name": "Zoë\t\"x\"\\\u0001",
      "kind": 2,
      "team": 1,
      "race": 3,
      "relic_id": 501,
      "rank": 4,
      "cpu": 0,
      "hero": 5,
      "primary_color": 1,
      "secondary_color": 2,
      "trim_color": 3,
      "accessory_color": 4,
      "skin_path": "art\\skin",
      "skin_name": "sk",
      "id": 9
    }
  ],
  "messages": [
    {
      "tick": 10,
      "sender": "A",
      "receiver": "all",
      "body": "gl\nhf При",
      "player_id": 255
    }
  ],
  "actions": [
    {
      "relic_id": 501,
      "name": "A",
      "tick": 100,
      "data": [
        3,
        0,
        232
      ]
    }
  ],
  "aborted": false,
  "frames": 7,
  "ended_at": "2024-05-01",
  "status": "{\"response\":\"ok\"}",
  "dev": null,
  "replay": "TWFu"
})json";

TEST(GameJson, DefaultGameIsWrittenByteExact) {
  // The whole string is compared, so any change to key order, spacing or escaping fails this test.
  EXPECT_EQ(game_json(Game::default_game()), DEFAULT_GAME_JSON);
}

TEST(GameJson, FilledGameIsWrittenByteExact) {
  EXPECT_EQ(game_json(sample_game()), SAMPLE_GAME_JSON);
}

TEST(GameJson, DevIsWrittenWhenPresent) {
  Game g;
  g.dev = false;
  // Once dev is set it is written as false in its usual place, with the indent and trailing comma
  // of a middle member.
  EXPECT_NE(game_json(g).find("\n  \"dev\": false,\n"), std::string::npos);
}

// One event named "new-game" is sent, and its payload is exactly the pretty JSON. When the window
// fails, its message comes back in the error and no second event is recorded.
TEST(EmitNewGame, SendsTheJsonAsNewGameAndPassesShellErrorsOn) {
  testing::RecordingWindow window("main");
  const Game game = sample_game();
  ASSERT_TRUE(emit_new_game(game, window));
  const auto events = window.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "new-game");
  EXPECT_EQ(events[0].payload, SAMPLE_GAME_JSON);

  window.fail_emits("the window is gone");
  const auto result = emit_new_game(game, window);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the window is gone");
  EXPECT_EQ(window.events().size(), 1u);
}

// ---- league report ----

std::string report_text(const Game& game) {
  std::string out;
  // Compact style writes no whitespace between tokens.
  tembrook::json::Writer writer(tembrook::json::Style::Compact, out);
  serialize_report(build_report(game), writer);
  return out;
}

TEST(Report, SampleGameIsWrittenByteExact) {
  // The report uses its own key order. The id is written as a decimal string, and map is the map
  // path with its prefix removed. reporter.date comes from the game's date, and the version is
  // always "0.4". winner is 0 because the only player's status is not Won.
  EXPECT_EQ(
      report_text(sample_game()),
      R"({"aborted":false,"actions":[{"relic_id":501,"name":"A","tick":100,"data":[3,0,232]}],)"
      R"("dev":false,"id":"18446744073709551615","map":"af",)"
      R"("reporter":{"date":"2024-05-01","version":"0.4"},"replay":"TWFu","mod_version":1,)"
      R"("ranked":false,"league":false,"frames":7,"ticks":100,)"
      R"("players":[{"relic_id":501,"hero":5,"race":3,"name":"Zoë\t\"x\"\\\u0001",)"
      R"("steam_id":7656,"team":1,"sim_id":1000,"slot":1}],)"
      R"("messages":[{"receiver":"all","sender":"A","body":"gl\nhf При","tick":10,"player_id":255}],)"
      R"("winner":0})");
}

TEST(Report, DefaultGameHasEmptyListsEmptyReplayAndFalseFlags) {
  // With no replay attached, the report writes an empty string where the game JSON writes null.
  EXPECT_EQ(report_text(Game::default_game()),
            R"({"aborted":false,"actions":[],"dev":false,"id":"0","map":"",)"
            R"("reporter":{"date":"","version":"0.4"},"replay":"","mod_version":0,)"
            R"("ranked":false,"league":false,"frames":0,"ticks":0,"players":[],"messages":[],)"
            R"("winner":0})");
}

struct WinnerCase {
  const char* what;
  std::vector<std::pair<PlayerStatus, std::uint32_t>> players;  // status, team
  std::uint64_t winner;
};

TEST(Report, WinnerIsTheTeamOfTheFirstWinningPlayer) {
  // The winner is the team of the first player whose status is Won, and 0 when no one won or there
  // are no players. The large-team case checks that all 32 bits of a team number reach the 64-bit
  // winner.
  const WinnerCase cases[] = {
      {"nobody won", {{PlayerStatus::Killed, 1}, {PlayerStatus::Unknown, 2}}, 0},
      {"no players", {}, 0},
      {"team 1 won", {{PlayerStatus::Killed, 0}, {PlayerStatus::Won, 1}}, 1},
      {"first of two", {{PlayerStatus::Won, 2}, {PlayerStatus::Won, 1}}, 2},
      {"large team", {{PlayerStatus::Won, 4294967295u}}, 4294967295u},
  };
  for (const auto& c : cases) {
    Game g;
    for (const auto& [status, team] : c.players) {
      Player p;
      p.status = status;
      p.team = team;
      g.players.push_back(p);
    }
    EXPECT_EQ(build_report(g).winner, c.winner) << c.what;
  }
}

TEST(Report, FieldsTakenFromTheGame) {
  Game g = sample_game();
  g.aborted = true;
  // Both copies of the prefix are removed, leaving "x". The lowercase path further down is left
  // untouched, so the match is case-sensitive.
  g.map.path = "DATA:maps\\pvp\\DATA:maps\\pvp\\x";
  g.replay.reset();
  g.dev = true;
  Report r = build_report(g);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.map, "x");
  // A reset replay becomes an empty string in the report. ranked and league stay false whatever
  // the game holds.
  EXPECT_EQ(r.replay, "");
  EXPECT_TRUE(r.dev);
  EXPECT_FALSE(r.ranked);
  EXPECT_FALSE(r.league);
  EXPECT_EQ(r.reporter.version, "0.4");
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(r.actions[0].data, (std::vector<std::uint8_t>{9, 3, 0, 232}));

  g.dev = false;
  g.map.path = "data:maps\\pvp\\x";
  r = build_report(g);
  EXPECT_FALSE(r.dev);
  EXPECT_EQ(r.map, "data:maps\\pvp\\x");
}

}  // namespace
}  // namespace kestrow::core::game
