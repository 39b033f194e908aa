// Parsing the kept lines of the log into log games.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/logfile.hpp"
#include "support/log_capture.hpp"

namespace kestrow::core::logfile {
namespace {

using player_info::PlayerStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Logger name that the captured messages are filtered by, so the debug and error lines checked
// below are only those written under this target.
constexpr const char* kTarget = "kestrow::core::logfile";

// Line builders in the forms the game writes.
std::string started(const std::string& user, const std::string& steam, const std::string& slot) {
  // The user name, steam id and slot become capture groups 1, 2 and 3 of the header pattern, as
  // the capture check at the end of EveryFixtureLineMatchesExactlyItsOwnPattern shows.
  return "GAME -- Match Started - [1000:" + user + " /steam/" + steam + "], slot = " + slot;
}
std::string pid(const std::string& relic, const std::string& steam) {
  return "LoadArbitrator::UpdateLoadProgress - info pid 0:" + relic + ", /steam/" + steam;
}
std::string beginning(const std::string& map) {
  return "GAME -- Beginning mission " + map + " (2 Humans, 0 Computers)";
}
std::string result(const std::string& sim, const std::string& relic, const std::string& token) {
  // raceID 3 and teamID 1 are fixed here, which is why OneFullGame reads back race_id 3 and
  // team_id 1 for every result line; the token, such as PS_WON or PS_KILLED, becomes the player
  // status.
  return "ReportMatchStatsForPVP - SimID:" + sim + ", raceID:3, teamID:1, uid:5:" + relic +
         ", result:0:" + token;
}
std::string dropped(const std::string& sim, const std::string& user) {
  // The bracketed user name is the key that a dropped line uses to find its header entry, unlike
  // result lines, which look players up by relic id.
  return "PlayerInfo - SimID:" + sim + ", raceID:2, teamID:0, uid:[1001:" + user + "]";
}
std::string match_id(const std::string& id) {
  return "GAME -- ReportSimStats - storing simulation results for match 1:" + id;
}
std::string game_over(const std::string& frames) { return "MOD -- Game Over at frame " + frames; }
std::string ending(const std::string& status) {
  return "GAME -- Ending mission - '" + status + "'";
}
std::string profile(const std::string& steam) { return "Found profile: /steam/" + steam; }

// Keeps the Logfile beside the Result so that a failed parse can still be checked for what was
// filled in before the failing line.
struct Parsed {
  Logfile logfile;
  Result<> result;
};

// Sets the lines directly, so reading and filtering are skipped, then lets parse_logfile fill
// games and profile_steam_id in place.
Parsed parse(std::vector<std::string> lines) {
  Parsed p{{}, {}};
  p.logfile.lines = std::move(lines);
  p.result = parse_logfile(p.logfile);
  return p;
}

TEST(LinePatterns, DigitClassesBecomeUnicodeClasses) {
  // Only an unescaped \d or \D is rewritten; in the final \\d the backslash is escaped, so the d
  // stays a literal letter.
  EXPECT_EQ(to_re2_syntax(R"(a\d+\D\[x\]\\d)"), R"(a\p{Nd}+\P{Nd}\[x\]\\d)");
  EXPECT_EQ(to_re2_syntax(R"(\d{1}:)"), R"(\p{Nd}{1}:)");
}

// Each fixture line must pass the line filter and match exactly one compiled pattern, and the
// expected index pins the pattern order 0 to 9 that other tests refer to, such as "patterns 3 to
// 7".
TEST(LinePatterns, EveryFixtureLineMatchesExactlyItsOwnPattern) {
  const auto compiled = compile_patterns();
  const std::pair<std::string, std::size_t> cases[] = {
      {started("Alpha", "1", "0"), 0},
      {beginning("map"), 1},
      {"GAME -- Frame 12", 2},
      {result("1", "2", "PS_WON"), 3},
      {dropped("1", "B"), 4},
      {match_id("5"), 5},
      {ending("Game over"), 6},
      {game_over("3"), 7},
      {pid("1", "2"), 8},
      {profile("9"), 9},
  };
  for (const auto& [line, index] : cases) {
    EXPECT_TRUE(is_kept_line(line)) << line;
    const auto matches = match_line(line, compiled);
    ASSERT_EQ(matches.size(), 1U) << line;
    EXPECT_EQ(matches[0].first, index) << line;
  }
  // Captures of the match header line, group 0 being the whole match.
  const std::string line = started("Al pha", "76561198000000001", "4");
  const auto m = match_line(line, compiled);
  // The space in "Al pha" shows that the user name group runs up to " /steam/" rather than
  // stopping at the first space.
  EXPECT_THAT(m[0].second, ElementsAre("Match Started - [1000:Al pha /steam/76561198000000001], "
                                       "slot = 4",
                                       "Al pha", "76561198000000001", "4"));
}

TEST(ParseLogfile, OneFullGame) {
  testing::LogCapture capture;
  // The profile line comes before any game yet still sets profile_steam_id, while the pid lines
  // link relic ids 3001 and 3002 to the steam ids given by the header lines.
  const auto p = parse({
      profile("76561198000000009"),
      started("Alpha", "76561198000000001", "0"),
      started("Bravo", "76561198000000002", "1"),
      pid("3001", "76561198000000001"),
      pid("3002", "76561198000000002"),
      beginning("DATA:maps\\pvp\\6p_estate"),
      "GAME -- Frame 100",
      result("1000", "3001", "PS_WON"),
      result("1001", "3002", "PS_KILLED"),
      match_id("987654321"),
      game_over("4567"),
      ending("Game over"),
  });
  ASSERT_TRUE(p.result);
  EXPECT_EQ(p.logfile.profile_steam_id, 76561198000000009U);
  ASSERT_EQ(p.logfile.games.size(), 1U);
  const LogGame& g = p.logfile.games[0];
  EXPECT_EQ(g.id, 987654321U);
  EXPECT_EQ(g.map, "DATA:maps\\pvp\\6p_estate");
  EXPECT_EQ(g.frames, 4567U);
  EXPECT_FALSE(g.aborted);
  EXPECT_TRUE(g.completed);
  // One player per result line, in line order; steam_id and slot come from the header entry whose
  // relic id matches the result's uid.
  ASSERT_EQ(g.players.size(), 2U);
  EXPECT_EQ(g.players[0].sim_id, 1000U);
  EXPECT_EQ(g.players[0].race_id, 3U);
  EXPECT_EQ(g.players[0].team_id, 1U);
  EXPECT_EQ(g.players[0].relic_id, 3001U);
  EXPECT_EQ(g.players[0].steam_id, 76561198000000001U);
  EXPECT_EQ(g.players[0].slot, 0U);
  EXPECT_EQ(g.players[0].status, PlayerStatus::Won);
  EXPECT_EQ(g.players[1].steam_id, 76561198000000002U);
  EXPECT_EQ(g.players[1].slot, 1U);
  EXPECT_EQ(g.players[1].status, PlayerStatus::Killed);
  // The debug order follows the line order: game_over comes before ending, so the frames message
  // precedes "Game ended regularly".
  EXPECT_THAT(
      capture.messages(spdlog::level::debug, kTarget),
      ElementsAre("Parsing logfile", "Found players steam profile: /steam/76561198000000009",
                  "Found 4567 frames in logfile", "Game ended regularly"));
  EXPECT_THAT(capture.messages(spdlog::level::err, kTarget), IsEmpty());
}

// Each dropped line adds a player even when its user name matches nothing: "Nobody" and the
// replaced "Charlie" both give steam 0, slot 0, relic 0. Delta's relic id is 0 because the later
// Match Started for steam 33 resets it, and Foxtrot is never dropped.
TEST(ParseLogfile, DroppedPlayerTakesItsHeaderEntryByUserId) {
  const auto p = parse({
      started("Alpha", "11", "2"),
      pid("3001", "11"),
      started("Bravo", "22", "5"),  // no pid line: relic id stays 0
      // Steam id 33 starts again under another user id: its entry is
      // replaced, and "Charlie" belongs to nobody any more...
      started("Charlie", "33", "1"),
      pid("3003", "33"),
      started("Delta", "33", "4"),
      // ...and "Echo", held by 44 and 55 for a while, is 44's alone once 55
      // starts again as "Foxtrot".
      started("Echo", "44", "6"),
      started("Echo", "55", "3"),
      started("Foxtrot", "55", "8"),
      beginning("m"),
      dropped("7", "Alpha"),
      dropped("8", "Bravo"),
      dropped("9", "Nobody"),
      dropped("10", "Charlie"),
      dropped("11", "Delta"),
      dropped("12", "Echo"),
  });
  ASSERT_TRUE(p.result);
  const auto& players = p.logfile.games.at(0).players;
  // Rows follow the six dropped lines in order, from Alpha to Echo.
  const std::uint64_t want[][3] = {
      // steam, slot, relic
      {11, 2, 3001}, {22, 5, 0}, {0, 0, 0}, {0, 0, 0}, {33, 4, 0}, {44, 6, 0},
  };
  ASSERT_EQ(players.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(players[i].status, PlayerStatus::Dropped);
    EXPECT_EQ(players[i].steam_id, want[i][0]) << i;
    EXPECT_EQ(players[i].slot, want[i][1]) << i;
    EXPECT_EQ(players[i].relic_id, want[i][2]) << i;
  }
}

// Header entries are keyed by steam id: a pid line alone creates one with slot 0, and a later
// Match Started for the same steam id resets its relic id to 0, so relic 300 then finds nobody
// (steam 0, slot 0) and relic 0 finds steam 33 with slot 3.
TEST(ParseLogfile, HeaderOrderRules) {
  const auto p = parse({
      pid("400", "44"),                              // pid without Match Started: slot 0
      pid("300", "33"),                              // relic id set...
      started("C", "33", "3"),                       // ...then reset to 0 by a later Match Started
      beginning("m"), result("1", "400", "PS_WON"),  // finds 44 by relic id, slot 0
      result("2", "300", "PS_WON"),                  // 33 no longer has relic id 300
      result("3", "0", "PS_WON"),                    // relic id 0 finds the reset entry
      ending("Game over"), beginning("n"),
      result("4", "400", "PS_CONCEDED"),  // entries outlive their game
  });
  ASSERT_TRUE(p.result);
  ASSERT_EQ(p.logfile.games.size(), 2U);
  const auto& a = p.logfile.games[0].players;
  ASSERT_EQ(a.size(), 3U);
  EXPECT_EQ(a[0].steam_id, 44U);
  EXPECT_EQ(a[0].slot, 0U);
  EXPECT_EQ(a[1].steam_id, 0U);
  EXPECT_EQ(a[1].slot, 0U);
  EXPECT_EQ(a[2].steam_id, 33U);
  EXPECT_EQ(a[2].slot, 3U);
  // The second game still resolves relic id 400 to steam id 44, because header entries are not
  // cleared when a game ends or begins.
  ASSERT_EQ(p.logfile.games[1].players.size(), 1U);
  EXPECT_EQ(p.logfile.games[1].players[0].steam_id, 44U);
}

TEST(ParseLogfile, GameStates) {
  // Game boundaries: only a Beginning line after an ending starts a new game. A second Beginning
  // while a game is open just replaces the map, and the frames and match id lines after "Game
  // over" still write into the completed game.
  const auto p = parse({
      result("1", "1", "PS_WON"),  // lines of patterns 3 to 7 before any game are skipped
      dropped("2", "x"),
      match_id("5"),
      game_over("6"),
      ending("Abort"),
      beginning("first"),
      result("3", "1", "PS_WON"),
      beginning("second"),  // still open: same game, map replaced
      result("4", "1", "PS_WON"),
      ending("Game over"),
      game_over("700"),  // lands in the completed game
      match_id("71"),
      ending("Abort"),  // a second ending sets aborted again
      beginning("third"),
      game_over("800"),
  });
  ASSERT_TRUE(p.result);
  ASSERT_EQ(p.logfile.games.size(), 2U);
  const LogGame& a = p.logfile.games[0];
  EXPECT_EQ(a.map, "second");
  ASSERT_EQ(a.players.size(), 2U);
  EXPECT_EQ(a.players[0].sim_id, 3U);
  EXPECT_EQ(a.players[1].sim_id, 4U);
  EXPECT_EQ(a.frames, 700U);
  EXPECT_EQ(a.id, 71U);
  // Both flags are set: "Game over" set completed, and the later "Abort" set aborted without
  // clearing completed.
  EXPECT_TRUE(a.aborted);
  EXPECT_TRUE(a.completed);
  const LogGame& b = p.logfile.games[1];
  EXPECT_EQ(b.map, "third");
  EXPECT_EQ(b.frames, 800U);
  // The third game has no match id line and no ending, so its id stays 0 and neither flag is set.
  EXPECT_EQ(b.id, 0U);
  EXPECT_FALSE(b.completed);
  EXPECT_FALSE(b.aborted);
}

TEST(ParseLogfile, EndingStatuses) {
  // Only the exact text "Game over" counts as a regular end. "Abort" aborts without logging, and
  // any other text, even one differing only in case, aborts and logs one error that quotes the
  // status with quote, backslash and tab escaped; every case still marks the game completed.
  const struct {
    std::string status;
    bool aborted;
    std::vector<std::string> errors;
  } cases[] = {
      {"Game over", false, {}},
      {"Abort", true, {}},
      {"Game Over",
       true,
       {"Unknown game status found: \"Game Over\". Setting game status to aborted. Completing"}},
      {"Quit",
       true,
       {"Unknown game status found: \"Quit\". Setting game status to aborted. Completing"}},
      {"a\"b\\c\td",
       true,
       {"Unknown game status found: \"a\\\"b\\\\c\\td\". Setting game status to aborted. "
        "Completing"}},
  };
  for (const auto& c : cases) {
    testing::LogCapture capture;
    const auto p = parse({beginning("m"), ending(c.status)});
    ASSERT_TRUE(p.result) << c.status;
    EXPECT_EQ(p.logfile.games.at(0).aborted, c.aborted) << c.status;
    EXPECT_TRUE(p.logfile.games.at(0).completed) << c.status;
    EXPECT_EQ(capture.messages(spdlog::level::err, kTarget), c.errors) << c.status;
  }
}

TEST(ParseLogfile, HeaderSlotAndSilentNumbers) {
  // A non-ASCII decimal digit matches \p{Nd}, so the line fits its pattern, but the number fails
  // to convert.
  const std::string arabic_1 = "\xD9\xA1";  // ARABIC-INDIC DIGIT ONE
  // Unlike the pid, profile, frames and match id fields in Failures, a header steam id or a result
  // sim or relic id that fails to convert is read as 0 without error; so pid("55", "0") gives
  // relic 55 to the entry holding slot 7.
  const auto p = parse({
      started("A", "1" + arabic_1, "7"),  // steam id fails to read: filed under 0
      pid("55", "0"),
      beginning("m"),
      result("9", "55", "PS_WON"),
      result(arabic_1, "99999999999999999999", "PS_PLAYING"),
  });
  ASSERT_TRUE(p.result);
  const auto& players = p.logfile.games.at(0).players;
  ASSERT_EQ(players.size(), 2U);
  EXPECT_EQ(players[0].steam_id, 0U);
  EXPECT_EQ(players[0].slot, 7U);
  EXPECT_EQ(players[1].sim_id, 0U);
  EXPECT_EQ(players[1].relic_id, 0U);
  EXPECT_EQ(players[1].status, PlayerStatus::Playing);
}

TEST(ParseLogfile, Failures) {
  const std::string arabic_5 = "\xD9\xA5";          // ARABIC-INDIC DIGIT FIVE
  // Too large for a 64-bit unsigned integer.
  const std::string big = "123456789012345678901";  // 21 digits
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string logged;
    std::string text;
  } cases[] = {
      {"no pattern",
       {"PlayerInfo - something else"},
       "Found more than 1 game to parse",
       "Found more than 1 game to parse"},
      {"digit status",
       {beginning("m"), ending("7")},
       "Found more than 1 game to parse",
       "Found more than 1 game to parse"},
      {"slot digit right after =",
       {"Match Started - [1:A /steam/1], slot =3"},
       "Found more than 1 game to parse",
       "Found more than 1 game to parse"},
      {"two patterns",
       {"GAME -- Frame 1, Found profile: /steam/2"},
       "Found more than 1 game to parse",
       "Found more than 1 game to parse"},
      {"match id",
       {beginning("m"), match_id(arabic_5)},
       "Could not parse match relic id in logfile",
       "Could not parse match relic id in logfile"},
      {"frames non-ASCII",
       {beginning("m"), game_over("1" + arabic_5)},
       "Could not parse number of frames from logfile",
       "Could not parse number of frames from logfile"},
      {"frames too large",
       {beginning("m"), game_over("18446744073709551616")},
       "Could not parse number of frames from logfile",
       "Could not parse number of frames from logfile"},
      {"pid steam id",
       {pid("1", big)},
       "Could not parse steam id from logfile",
       "Could not parse steam id from logfile"},
      {"pid relic id",
       {pid(big, "1")},
       "Could not parse relic id from logfile",
       "Could not parse relic id from logfile"},
      {"pid both: steam id first",
       {pid(big, big)},
       "Could not parse steam id from logfile",
       "Could not parse steam id from logfile"},
      {"profile",
       {profile(big)},
       "Could not read player profile steam id from logfile",
       "could not read player profile steam id from logfile"},
  };
  for (const auto& c : cases) {
    testing::LogCapture capture;
    const auto p = parse(c.lines);
    // Each case fails at its first failing line and logs exactly one error; in "pid both" the
    // steam id is converted before the relic id, and for the profile case the logged text is
    // capitalised while the error text is not.
    ASSERT_FALSE(p.result) << c.name;
    EXPECT_EQ(p.result.error(), AppError::logfile_parse(c.text)) << c.name;
    EXPECT_THAT(capture.messages(spdlog::level::err, kTarget), ElementsAre(c.logged)) << c.name;
  }
}

TEST(ParseLogfile, FailureStopsAtTheLineAndKeepsWhatCameBefore) {
  // Parsing stops at "PlayerInfo junk", so profile 6 and game "n" are never applied, while profile
  // 5 and the first game's frames stay in the logfile.
  const auto p = parse({profile("5"), beginning("m"), game_over("10"), "PlayerInfo junk",
                        profile("6"), beginning("n")});
  ASSERT_FALSE(p.result);
  EXPECT_EQ(p.logfile.profile_steam_id, 5U);
  ASSERT_EQ(p.logfile.games.size(), 1U);
  EXPECT_EQ(p.logfile.games[0].frames, 10U);
}

TEST(ParseLogfile, ProfileLastOneWins) {
  // Each profile line overwrites the last one, and profile lines never start a game.
  const auto p = parse({profile("1"), profile("2")});
  ASSERT_TRUE(p.result);
  EXPECT_EQ(p.logfile.profile_steam_id, 2U);
  EXPECT_THAT(p.logfile.games, IsEmpty());
}

TEST(ParseLogfile, NoLinesNoGames) {
  // No lines is not an error: the result is success with no games.
  const auto p = parse({});
  ASSERT_TRUE(p.result);
  EXPECT_THAT(p.logfile.games, IsEmpty());
}

}  // namespace
}  // namespace kestrow::core::logfile
