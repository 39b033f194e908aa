// The game record: filling it, tying actions to players, the replay copy and
// the Base64 attachment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/game.hpp"

namespace kestrow::core::game {
namespace {

using player_info::LogPlayer;
using player_info::PlayerStatus;
using tembrook::Chunk;
using tembrook::ChunkKind;

Player player_with_sim(std::uint64_t sim_id, std::string name, std::uint64_t relic_id) {
  Player p;
  p.sim_id = sim_id;
  p.name = std::move(name);
  p.relic_id = relic_id;
  return p;
}

Action action_with(std::vector<std::uint8_t> data, std::uint32_t tick = 7) {
  // The name and relic id given here are what was read from the replay. A kept action must carry
  // the matched player's name and relic id in their place.
  return Action{"as read", 99, std::move(data), tick};
}

// ---- attribute_action_to_player ----

struct SimCase {
  std::uint8_t fourth_byte;
  std::uint64_t wanted_sim_id;
};

TEST(AttributeAction, FourthByteNamesTheSimIdWithEightBitWrap) {
  // The fourth byte b names sim id 1000 + (b + 24) mod 256. For example, 232 gives 1000, 255 gives
  // 1023, 0 gives 1024 and 231 gives 1255, so the range is 1000 to 1255.
  const SimCase cases[] = {{232, 1000}, {233, 1001}, {255, 1023},
                           {0, 1024},   {1, 1025},   {231, 1255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte " << int{c.fourth_byte});
    // Decoys first: b + 24 without the 1000, and b + 1024 without the wrap.
    std::vector<Player> players = {player_with_sim(c.fourth_byte + 24u, "no offset", 1)};
    // For b = 0 the no-wrap decoy would be 1024, which is the wanted sim id itself, so that decoy
    // is left out.
    if (c.fourth_byte + 1024u != c.wanted_sim_id)
      players.push_back(player_with_sim(c.fourth_byte + 1024u, "no wrap", 2));
    players.push_back(player_with_sim(c.wanted_sim_id, "wanted", 3));
    const auto kept = attribute_action_to_player(players, action_with({9, 3, 0, c.fourth_byte}));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->name, "wanted");
    EXPECT_EQ(kept->relic_id, 3u);
  }
}

TEST(AttributeAction, KeepsWholeDataAndTickAndTakesTheFirstMatchingPlayer) {
  std::vector<std::uint8_t> data(30);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  data[3] = 232;
  const std::vector<Player> players = {player_with_sim(1000, "first", 11),
                                       player_with_sim(1000, "second", 22)};
  // Two players share sim id 1000, and the first one in the list is taken. All 30 data bytes and
  // the tick 4242 pass through unchanged.
  const auto kept = attribute_action_to_player(players, action_with(data, 4242));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->name, "first");
  EXPECT_EQ(kept->relic_id, 11u);
  EXPECT_EQ(kept->data, data);
  EXPECT_EQ(kept->tick, 4242u);
}

TEST(AttributeAction, DropsShortDataUnmatchedIdsAndDefaultPlayers) {
  const std::vector<Player> players = {player_with_sim(1000, "p", 1), Player::default_player()};
  // Data shorter than four bytes is dropped, whether it has 3 bytes or none.
  EXPECT_FALSE(attribute_action_to_player(players, action_with({9, 3, 232})));
  EXPECT_FALSE(attribute_action_to_player(players, action_with({})));
  // Byte 233 names sim id 1001, which no player here has.
  EXPECT_FALSE(attribute_action_to_player(players, action_with({9, 3, 0, 233})));
  // Player::default has sim id 0, which no byte can name; nor can any byte
  // name a sim id just outside 1000 to 1255.
  const std::vector<Player> unnamed = {Player::default_player(), player_with_sim(999, "low", 4),
                                       player_with_sim(1256, "high", 5)};
  for (int b = 0; b < 256; ++b)
    EXPECT_FALSE(
        attribute_action_to_player(unnamed, action_with({0, 0, 0, static_cast<std::uint8_t>(b)})));
  // The same player list still matches byte 232, so the failures above come from the data, not
  // from an unusable list.
  EXPECT_TRUE(attribute_action_to_player(players, action_with({9, 3, 0, 232})));
}

// ---- fill_game ----

tembrook::ReplayPlayer slot(std::string name, std::uint32_t team, std::uint64_t relic_id) {
  tembrook::ReplayPlayer p;
  p.name = std::move(name);
  p.team = team;
  p.relic_id = relic_id;
  return p;
}

tembrook::Replay sample_replay() {
  // The extreme values (2^32-1 for mod_chksum and ticks, 2^31 for mod_version) check that
  // fill_game copies them without narrowing.
  tembrook::Replay r;
  r.name = "";
  r.md5 = "0123456789abcdef0123456789abcdef";
  r.date = "2024-05-01 20:15:00";
  r.settings = Chunk{ChunkKind::DataBase, 1,
                     tembrook::GameSettings{"Annihilate", "1v1", "standard", "fixed", 2147483648u}};
  r.map = Chunk{ChunkKind::DataSdsc, 1,
                tembrook::MapInfo{"Angel Forest", "desc", "af", 4, "DATA:maps\\pvp\\angel_forest",
                                  "2010", 512, 256}};
  r.players = {Chunk{ChunkKind::DataInfo, 1, slot("Alice", 0, 501)},
               Chunk{ChunkKind::DataInfo, 1, slot("Bob", 1, 502)}};
  r.messages = {tembrook::Message{10, "Alice", "all", "gl hf", 0},
                tembrook::Message{20, "Observer", "observers", "hi", 9}};
  r.actions = {action_with({1, 3, 0, 232}, 5),    // sim 1000: Alice
               action_with({1, 5, 0}, 6),         // too short
               action_with({1, 15, 0, 233}, 7),   // sim 1001: Bob
               action_with({1, 50, 0, 240}, 8)};  // sim 1008: nobody
  r.mod_chksum = 4294967295u;
  r.mod_version = 2147483648u;
  r.ticks = 4294967295u;
  return r;
}

logfile::LogGame sample_log_game() {
  // The two log players have sim ids 1000 and 1001, which the replay's actions name through bytes
  // 232 and 233. Their statuses differ so that per-player data from the log can be told apart.
  logfile::LogGame g;
  g.id = 18446744073709551615ull;
  g.frames = 12345;
  g.aborted = true;
  LogPlayer a;
  a.sim_id = 1000;
  a.race_id = 2;
  a.steam_id = 7656;
  a.slot = 0;
  a.status = PlayerStatus::Won;
  LogPlayer b = a;
  b.sim_id = 1001;
  b.slot = 1;
  b.status = PlayerStatus::Killed;
  g.players = {a, b};
  return g;
}

TEST(FillGame, SetsEveryFieldAndReplacesWhatTheGameHeld) {
  // Every field is set to a stale value first. The test then shows that fill_game replaces or
  // clears each one, and adds nothing on top of it.
  Game game;
  game.status = "left over";
  game.replay = "QUJD";
  game.dev = true;
  game.actions = {action_with({0, 0, 0, 232})};
  game.name = "old";

  fill_game(game, sample_replay(), sample_log_game());

  EXPECT_EQ(game.id, 18446744073709551615ull);
  // The name comes from the replay, even when the replay's name is empty.
  EXPECT_EQ(game.name, "");
  EXPECT_EQ(game.mod_chksum, 4294967295u);
  EXPECT_EQ(game.mod_version, 2147483648u);
  EXPECT_EQ(game.md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(game.date, "2024-05-01 20:15:00");
  // ended_at is set to the start date.
  EXPECT_EQ(game.ended_at, game.date);
  EXPECT_EQ(game.ticks, 4294967295u);
  EXPECT_EQ(game.game.name, "Annihilate");
  EXPECT_EQ(game.game.mode, "1v1");
  EXPECT_EQ(game.game.resources, "standard");
  EXPECT_EQ(game.game.locations, "fixed");
  EXPECT_EQ(game.game.victory_points, 2147483648u);
  EXPECT_EQ(game.map.name, "Angel Forest");
  EXPECT_EQ(game.map.path, "DATA:maps\\pvp\\angel_forest");
  EXPECT_EQ(game.map.height, 256u);
  ASSERT_EQ(game.players.size(), 2u);
  EXPECT_EQ(game.players[0].name, "Alice");
  // The replay's players get their sim ids from the log's players. Bob's is 1001.
  EXPECT_EQ(game.players[1].sim_id, 1001u);
  ASSERT_EQ(game.messages.size(), 2u);
  // Messages are kept as read, including the one sent by an observer to observers.
  EXPECT_EQ(game.messages[1].sender, "Observer");
  // The old action is gone. Of the replay's four actions, only the two whose sim id matches a
  // player are kept: the 3-byte one and the one naming sim 1008 are dropped.
  ASSERT_EQ(game.actions.size(), 2u);
  EXPECT_EQ(game.actions[0].name, "Alice");
  EXPECT_EQ(game.actions[0].relic_id, 501u);
  EXPECT_EQ(game.actions[0].tick, 5u);
  EXPECT_EQ(game.actions[1].name, "Bob");
  EXPECT_EQ(game.actions[1].tick, 7u);
  EXPECT_TRUE(game.aborted);
  EXPECT_EQ(game.frames, 12345u);
  // status, dev and replay are cleared; fill_game never sets them.
  EXPECT_EQ(game.status, "");
  EXPECT_FALSE(game.dev.has_value());
  EXPECT_FALSE(game.replay.has_value());
}

TEST(FillGame, MissingChunksGiveEmptySettingsAndMap) {
  tembrook::Replay replay = sample_replay();
  // A default Chunk stands for a missing chunk. It resets settings and map to empty and zero
  // values instead of keeping the stale ones.
  replay.settings = Chunk{};
  replay.map = Chunk{};
  Game game;
  game.map.path = "stale";
  game.game.name = "stale";
  fill_game(game, std::move(replay), sample_log_game());
  EXPECT_EQ(game.game.name, "");
  EXPECT_EQ(game.game.locations, "");
  EXPECT_EQ(game.game.victory_points, 0u);
  EXPECT_EQ(game.map.path, "");
  EXPECT_EQ(game.map.name, "");
  EXPECT_EQ(game.map.maxplayers, 0u);
  EXPECT_EQ(game.map.width, 0u);
}

TEST(FillGame, LogGameWithoutPlayersKeepsNoAction) {
  logfile::LogGame log_game = sample_log_game();
  // With no log players, the replay's players keep sim id 0 and an empty name. Since no byte can
  // name sim 0, every action is dropped, while messages are untouched.
  log_game.players.clear();
  Game game;
  fill_game(game, sample_replay(), log_game);
  ASSERT_EQ(game.players.size(), 2u);
  EXPECT_EQ(game.players[0].sim_id, 0u);
  EXPECT_EQ(game.players[0].name, "");
  EXPECT_TRUE(game.actions.empty());
  EXPECT_EQ(game.messages.size(), 2u);
}

// ---- strip_map_prefix ----

TEST(StripMapPrefix, RemovesEveryOccurrenceInOnePass) {
  // A single left-to-right pass removes each whole occurrence. An occurrence formed by joining the
  // pieces around a removed one is not removed again: "DATA:maps\pDATA:maps\pvp\vp\abc" loses its
  // inner prefix and becomes "DATA:maps\pvp\abc".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"DATA:maps\\pvp\\abc", "abc"},
      {"DATA:maps\\pvp\\DATA:maps\\pvp\\abc", "abc"},
      {"x-DATA:maps\\pvp\\abc", "x-abc"},
      {"DATA:maps\\pDATA:maps\\pvp\\vp\\abc", "DATA:maps\\pvp\\abc"},
      {"data:maps\\pvp\\abc", "data:maps\\pvp\\abc"},
      {"abcDATA:maps\\pvp\\", "abc"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_map_prefix(in), out) << in;
}

// ---- copy_replay and attach_replay ----

class ReplayFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the test name and the process id, so tests and concurrent runs get
    // separate folders. It is removed first in case an earlier run left it behind.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("kestrow-game-") + info->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "Playback");
    replay_path_ = dir_ / "Playback" / "temp.rec";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every file under the test folder, relative to it.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
      if (!e.is_directory()) out.insert(e.path().lexically_relative(dir_).generic_string());
    return out;
  }
  static Game game_with(std::uint64_t id, std::string map_path) {
    Game g;
    g.id = id;
    g.map.path = std::move(map_path);
    return g;
  }

  std::filesystem::path dir_;
  std::filesystem::path replay_path_;
};

struct CopyCase {
  std::uint64_t id;
  std::string_view map_path;
  // An empty name here marks a case in which the copy must fail.
  std::string_view copy_name;  // empty: refused
};

TEST_F(ReplayFolder, CopyIsNamedFromIdAndMapBesideTheReplay) {
  // The copy is named "<id>_<map path with the prefix removed>.rec" and sits beside the replay.
  // "..", once inside "42_...rec", is a plain name and is accepted. Each refused name contains a
  // slash, a backslash, a colon or a NUL.
  const CopyCase cases[] = {
      {42, "DATA:maps\\pvp\\abc", "42_abc.rec"},
      {42, "DATA:maps\\pvp\\DATA:maps\\pvp\\abc", "42_abc.rec"},
      {42, "x-DATA:maps\\pvp\\abc", "42_x-abc.rec"},
      {42, "", "42_.rec"},
      {0, "DATA:maps\\pvp\\abc", "0_abc.rec"},
      {18446744073709551615ull, "DATA:maps\\pvp\\abc", "18446744073709551615_abc.rec"},
      {42, "DATA:maps\\pvp\\..", "42_...rec"},
      // Names that are not plain file names.
      {42, "DATA:maps\\pDATA:maps\\pvp\\vp\\abc", ""},
      {42, "data:maps\\pvp\\abc", ""},
      {42, "DATA:maps\\pvp\\a\\b", ""},
      {42, "DATA:maps\\pvp\\../../../escaped", ""},
      {42, "/tmp/escaped", ""},
      {42, "C:", ""},
      {42, std::string_view("ab\0c", 4), ""},
  };
  // The length is passed explicitly so that the embedded NUL bytes stay in the content and the
  // copy is checked byte for byte.
  const std::string content("DOW2_REC\0\x01\x02 replay bytes", 25);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.map_path));
    // Each case starts from a folder holding only the replay, so files() sees only what this case
    // wrote.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "Playback");
    write(replay_path_, content);

    const auto result = copy_replay(game_with(c.id, std::string(c.map_path)), replay_path_);
    if (c.copy_name.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), AppError::core("Could not copy replay file"));
      // A refused name writes no file at all, not even a partial one.
      EXPECT_EQ(files(), std::set<std::string>{"Playback/temp.rec"});
    } else {
      ASSERT_TRUE(result);
      const std::string name = "Playback/" + std::string(c.copy_name);
      EXPECT_EQ(files(), (std::set<std::string>{"Playback/temp.rec", name}));
      EXPECT_EQ(read(dir_ / name), content);
    }
  }
}

TEST_F(ReplayFolder, CopyReplacesAnEarlierCopyAndFailsWithoutReplay) {
  write(dir_ / "Playback" / "7_m.rec", "older and longer content");
  write(replay_path_, "new");
  ASSERT_TRUE(copy_replay(game_with(7, "m"), replay_path_));
  // The older, longer copy is replaced whole, with no tail left over.
  EXPECT_EQ(read(dir_ / "Playback" / "7_m.rec"), "new");

  std::filesystem::remove(replay_path_);
  const auto result = copy_replay(game_with(7, "m"), replay_path_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::core("Could not copy replay file"));
}

TEST_F(ReplayFolder, AttachStoresStandardPaddedBase64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const auto& [bytes, text] : cases) {
    write(replay_path_, bytes);
    Game game;
    // A stale replay is replaced. An empty file gives a present but empty string, not an absent
    // one.
    game.replay = "stale";
    ASSERT_TRUE(attach_replay(game, replay_path_));
    ASSERT_TRUE(game.replay.has_value());
    EXPECT_EQ(*game.replay, text);
  }
  // A long file: no line breaks, four characters per three bytes.
  write(replay_path_, std::string(3000, 'x'));
  Game game;
  ASSERT_TRUE(attach_replay(game, replay_path_));
  // 3000 bytes make 1000 groups of three, so the text has 4000 characters.
  EXPECT_EQ(game.replay->size(), 4000u);
  EXPECT_EQ(game.replay->find('\n'), std::string::npos);
}

TEST_F(ReplayFolder, AttachReadsTheReplayNotItsCopyAndFailsWhenItIsGone) {
  write(replay_path_, "Man");
  Game game = game_with(1, "m");
  ASSERT_TRUE(copy_replay(game, replay_path_));
  // After the copy is changed, attach_replay still reads temp.rec and gives "TWFu" from "Man".
  write(dir_ / "Playback" / "1_m.rec", "changed copy");
  ASSERT_TRUE(attach_replay(game, replay_path_));
  EXPECT_EQ(game.replay, "TWFu");

  std::filesystem::remove(replay_path_);
  const auto result = attach_replay(game, replay_path_);
  ASSERT_FALSE(result);
  // A missing replay gives the ENOENT io error passed through from_io_error, and the replay
  // attached earlier is left as it was.
  EXPECT_EQ(result.error(), from_io_error(IoError::from_errno(ENOENT)));
  EXPECT_EQ(game.replay, "TWFu");
}

}  // namespace
}  // namespace kestrow::core::game
