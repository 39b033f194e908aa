// Player lines of the log, their results, the merge with the replay's player
// slots and the players' JSON form.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/logfile.hpp"
#include "core/player_info.hpp"

namespace kestrow::core::player_info {
namespace {

// parse_player_status matches the token byte for byte. A different case, a trailing space,
// trailing text or a carriage return, an unlisted PS_ name, and the empty token all give Unknown.
TEST(PlayerStatusToken, ComparesTheWholeTokenExactly) {
  const struct {
    std::string_view token;
    PlayerStatus status;
  } cases[] = {
      {"PS_WON", PlayerStatus::Won},
      {"PS_CONCEDED", PlayerStatus::Conceded},
      {"PS_KILLED", PlayerStatus::Killed},
      {"PS_PLAYING", PlayerStatus::Playing},
      {"PS_OUTOFSYNC", PlayerStatus::Outofsync},
      {"ps_won", PlayerStatus::Unknown},
      {"PS_WON ", PlayerStatus::Unknown},
      {"PS_WON, 3", PlayerStatus::Unknown},
      {"PS_WON\r", PlayerStatus::Unknown},
      {"PS_DROPPED", PlayerStatus::Unknown},
      {"", PlayerStatus::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_player_status(c.token), c.status) << c.token;
}

// Only ASCII decimal digits are accepted, and leading zeros are allowed. A sign, whitespace, empty
// text or a non-ASCII digit gives nullopt. The uint64 maximum reads, while one more is refused
// rather than wrapped.
TEST(ReadNumber, AcceptsAsciiDecimalsWithinSixtyFourBits) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"0042", 42},
      {"18446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic 1 2
      {"1\xD9\xA2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_number(c.text), c.value) << c.text;
}

// Captures follow regex group order. Index 0 is the whole match and is skipped, and groups 1 to 5
// give the sim id, race id, team id, relic id and status token.
TEST(LogPlayerFromCaptures, ResultFormReadsFiveGroups) {
  // "SimID:1000, raceID:2, teamID:1, uid:5:1234, result:0:PS_WON"
  const std::vector<std::string_view> captures = {"whole", "1000", "2", "1", "1234", "PS_WON"};
  const LogPlayer p = log_player_from_captures(captures, false);
  EXPECT_EQ(p.sim_id, 1000U);
  EXPECT_EQ(p.race_id, 2U);
  EXPECT_EQ(p.team_id, 1U);
  EXPECT_EQ(p.relic_id, 1234U);  // the number after the colon; the 5 is not read
  // log_player_from_captures never fills the steam id or the slot, so both stay zero here.
  EXPECT_EQ(p.steam_id, 0U);
  EXPECT_EQ(p.slot, 0U);
  EXPECT_EQ(p.status, PlayerStatus::Won);
}

// With the bracketed flag, only groups 1 to 3 are read. Group 4, a name, is not stored, the relic
// id stays zero, and the status is Dropped without any status token.
TEST(LogPlayerFromCaptures, BracketedFormIsDroppedWithoutIds) {
  const std::vector<std::string_view> captures = {"whole", "7", "3", "0", "Some Name"};
  const LogPlayer p = log_player_from_captures(captures, true);
  EXPECT_EQ(p.sim_id, 7U);
  EXPECT_EQ(p.race_id, 3U);
  EXPECT_EQ(p.team_id, 0U);
  EXPECT_EQ(p.relic_id, 0U);
  EXPECT_EQ(p.steam_id, 0U);
  EXPECT_EQ(p.slot, 0U);
  EXPECT_EQ(p.status, PlayerStatus::Dropped);
}

// A group that read_number refuses, by overflow or by a non-ASCII digit, is stored as 0 instead of
// failing the whole line, and the other fields still read.
TEST(LogPlayerFromCaptures, NumbersThatDoNotReadBecomeZero) {
  const std::vector<std::string_view> captures = {"whole", "99999999999999999999", "\xD9\xA3",
                                                  "1",     "18446744073709551616", "PS_KILLED"};
  const LogPlayer p = log_player_from_captures(captures, false);
  EXPECT_EQ(p.sim_id, 0U);
  EXPECT_EQ(p.race_id, 0U);
  EXPECT_EQ(p.team_id, 1U);
  EXPECT_EQ(p.relic_id, 0U);
  EXPECT_EQ(p.status, PlayerStatus::Killed);
}

// Builds a DataInfo chunk whose player has distinct nonzero values in its fields, so merge tests
// can tell which side each merged field came from.
tembrook::Chunk slot(std::string name, std::uint32_t team, std::uint64_t relic_id,
                     std::uint8_t id) {
  tembrook::ReplayPlayer rp;
  rp.name = std::move(name);
  rp.kind = 1;
  rp.team = team;
  rp.extra_text = "unused";
  rp.relic_id = relic_id;
  rp.rank = 11;
  rp.cpu = 2;
  rp.hero = 3;
  rp.primary_color = 4;
  rp.secondary_color = 5;
  rp.trim_color = 6;
  rp.accessory_color = 7;
  rp.skin_path = "skins\\a";
  rp.skin_name = "b";
  rp.id = id;
  // The player is moved into the chunk. merge_players reads it back through player(), and a
  // default-constructed Chunk counts as a slot of another kind.
  return {tembrook::ChunkKind::DataInfo, 1, std::move(rp)};
}

// Every other field is derived from sim_id so that log players differ. For example, sim id 1001
// gives race 1101 and slot 1001 % 8 = 1.
LogPlayer log_player(std::uint64_t sim_id, std::uint64_t team_id, std::uint64_t relic_id,
                     PlayerStatus status) {
  LogPlayer p;
  p.sim_id = sim_id;
  p.race_id = sim_id + 100;
  p.team_id = team_id;
  p.relic_id = relic_id;
  p.steam_id = sim_id + 76561198000000000ULL;
  p.slot = sim_id % 8;
  p.status = status;
  return p;
}

// The slot, steam id, sim id, status and race come from the log player. The name, kind, team,
// relic id, rank, cpu, hero, colours, skin and id come from the replay slot.
TEST(MergePlayer, TakesEachFieldFromItsSide) {
  const auto replay_slot = slot("Alpha", 2, 555, 9);
  const auto lp = log_player(1001, 7, 999, PlayerStatus::Conceded);
  const Player p = merge_player(lp, *replay_slot.player());
  EXPECT_EQ(p.slot, lp.slot);
  EXPECT_EQ(p.steam_id, lp.steam_id);
  EXPECT_EQ(p.sim_id, 1001U);
  EXPECT_EQ(p.status, PlayerStatus::Conceded);
  EXPECT_EQ(p.name, "Alpha");
  EXPECT_EQ(p.kind, 1U);
  EXPECT_EQ(p.team, 2U);        // the replay slot's team, not the log's 7
  EXPECT_EQ(p.race, 1101U);     // the log's race
  EXPECT_EQ(p.relic_id, 555U);  // the replay slot's relic id, not the log's 999
  EXPECT_EQ(p.rank, 11U);
  EXPECT_EQ(p.cpu, 2U);
  EXPECT_EQ(p.hero, 3U);
  EXPECT_EQ(p.primary_color, 4);
  EXPECT_EQ(p.secondary_color, 5);
  EXPECT_EQ(p.trim_color, 6);
  EXPECT_EQ(p.accessory_color, 7);
  EXPECT_EQ(p.skin_path, "skins\\a");
  EXPECT_EQ(p.skin_name, "b");
  EXPECT_EQ(p.id, 9);
}

// The result has one player per replay slot, paired by index with the log's players. Log players
// past the last slot are dropped, and slots past the last log player get the empty player.
TEST(MergePlayers, PairsByPositionAndFillsTheRestWithTheEmptyPlayer) {
  const std::vector<tembrook::Chunk> four = {slot("A", 0, 1, 0), slot("B", 1, 2, 1),
                                             slot("C", 0, 3, 2), slot("D", 1, 4, 3)};
  logfile::LogGame two;
  two.players = {log_player(1, 0, 0, PlayerStatus::Won),
                 log_player(2, 0, 0, PlayerStatus::Dropped)};
  logfile::LogGame six;
  for (std::uint64_t i = 1; i <= 6; ++i)
    six.players.push_back(log_player(i, 0, 0, PlayerStatus::Won));
  const logfile::LogGame none;

  struct Case {
    const char* name;
    std::vector<tembrook::Chunk> slots;
    const logfile::LogGame* game;
    std::vector<std::string> names;  // "" for the empty player
  };
  const Case cases[] = {
      {"no slots", {}, &six, {}},
      {"no log players", four, &none, {"", "", "", ""}},
      {"two of four", four, &two, {"A", "B", "", ""}},
      {"more log players than slots", four, &six, {"A", "B", "C", "D"}},
      {"a slot of another kind", {slot("A", 0, 1, 0), tembrook::Chunk{}}, &two, {"A", ""}},
  };
  for (const auto& c : cases) {
    const auto players = merge_players(c.slots, *c.game);
    ASSERT_EQ(players.size(), c.names.size()) << c.name;
    for (std::size_t i = 0; i < players.size(); ++i) {
      EXPECT_EQ(players[i].name, c.names[i]) << c.name << " #" << i;
      // An empty expected name marks an empty player. It is checked by comparing its compact JSON
      // with that of default_player, so every field is covered, not only the name.
      if (c.names[i].empty()) {
        std::string got, want;
        tembrook::json::Writer g(tembrook::json::Style::Compact, got);
        tembrook::json::Writer w(tembrook::json::Style::Compact, want);
        serialize_player(players[i], g);
        serialize_player(Player::default_player(), w);
        EXPECT_EQ(got, want) << c.name << " #" << i;
      } else {
        // Matched players are checked by sim id. log_player numbered them from 1, so index i must
        // hold sim id i + 1.
        EXPECT_EQ(players[i].sim_id, i + 1) << c.name;
      }
    }
  }
  // A dropped log player still takes everything else from its slot.
  const auto merged = merge_players(four, two);
  // Log player 2 is Dropped and paired with slot "B", so team 1 and relic id 2 come from that slot
  // while the status comes from the log.
  EXPECT_EQ(merged[1].status, PlayerStatus::Dropped);
  EXPECT_EQ(merged[1].relic_id, 2U);
  EXPECT_EQ(merged[1].team, 1U);
}

// The pretty style puts one member per line with a two-space indent and no trailing newline.
// Members appear in the fixed order slot through id, and the empty player has zeroes, empty texts
// and status Unknown.
TEST(PlayerJson, EmptyPlayerInPrettyForm) {
  std::string out;
  tembrook::json::Writer writer(tembrook::json::Style::Pretty, out);
  serialize_player(Player::default_player(), writer);
  EXPECT_EQ(out,
            "{\n"
            "  \"slot\": 0,\n"
            "  \"steam_id\": 0,\n"
            "  \"sim_id\": 0,\n"
            "  \"status\": \"Unknown\",\n"
            "  \"name\": \"\",\n"
            "  \"kind\": 0,\n"
            "  \"team\": 0,\n"
            "  \"race\": 0,\n"
            "  \"relic_id\": 0,\n"
            "  \"rank\": 0,\n"
            "  \"cpu\": 0,\n"
            "  \"hero\": 0,\n"
            "  \"primary_color\": 0,\n"
            "  \"secondary_color\": 0,\n"
            "  \"trim_color\": 0,\n"
            "  \"accessory_color\": 0,\n"
            "  \"skin_path\": \"\",\n"
            "  \"skin_name\": \"\",\n"
            "  \"id\": 0\n"
            "}");
}

// The compact style has no spaces. Quote, backslash and tab are escaped in texts, non-ASCII bytes
// are written unchanged, and the uint64 maximum steam id is written in full.
TEST(PlayerJson, FullPlayerInCompactFormEscapesTexts) {
  Player p;
  p.slot = 3;
  p.steam_id = 18446744073709551615ULL;
  p.sim_id = 1000;
  p.status = PlayerStatus::Outofsync;
  p.name = "Q\"uo\\te \xC3\xA9\xE2\x82\xAC";
  p.kind = 1;
  p.team = 2;
  p.race = 4;
  p.relic_id = 5;
  p.rank = 6;
  p.cpu = 7;
  p.hero = 8;
  p.primary_color = 255;
  p.secondary_color = 10;
  p.trim_color = 11;
  p.accessory_color = 12;
  p.skin_path = "art\\skins\\x";
  p.skin_name = "tab\there";
  p.id = 13;
  std::string out;
  tembrook::json::Writer writer(tembrook::json::Style::Compact, out);
  serialize_player(p, writer);
  EXPECT_EQ(out,
            "{\"slot\":3,\"steam_id\":18446744073709551615,\"sim_id\":1000,"
            "\"status\":\"Outofsync\",\"name\":\"Q\\\"uo\\\\te \xC3\xA9\xE2\x82\xAC\","
            "\"kind\":1,\"team\":2,\"race\":4,\"relic_id\":5,\"rank\":6,\"cpu\":7,\"hero\":8,"
            "\"primary_color\":255,\"secondary_color\":10,\"trim_color\":11,"
            "\"accessory_color\":12,\"skin_path\":\"art\\\\skins\\\\x\","
            "\"skin_name\":\"tab\\there\",\"id\":13}");
}

// Each status serializes as a JSON string of its enumerator name, Dropped included, even though no
// status token parses to it.
TEST(PlayerJson, StatusTexts) {
  const std::pair<PlayerStatus, const char*> cases[] = {
      {PlayerStatus::Unknown, "\"Unknown\""},   {PlayerStatus::Won, "\"Won\""},
      {PlayerStatus::Conceded, "\"Conceded\""}, {PlayerStatus::Killed, "\"Killed\""},
      {PlayerStatus::Playing, "\"Playing\""},   {PlayerStatus::Outofsync, "\"Outofsync\""},
      {PlayerStatus::Dropped, "\"Dropped\""},
  };
  for (const auto& [status, text] : cases) {
    std::string out;
    tembrook::json::Writer writer(tembrook::json::Style::Compact, out);
    serialize_player_status(status, writer);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace kestrow::core::player_info
