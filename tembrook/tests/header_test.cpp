// The file access, the header and the whole read of a realistic match.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "parse.hpp"

namespace tembrook::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary directory, named by process id and test name so that
// concurrent runs and tests do not share files; TearDown removes it with everything written
// inside.
class ReplayFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tembrook-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Always writes the same temp.rec, replacing earlier content, and returns its path for
  // read_replay.
  std::string write(const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir_ / "temp.rec";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir_;
};

TEST_F(ReplayFileTest, OsErrorsCarryTheSystemTextAndCode) {
  // The Os error keeps the system's code: 2 for a missing file and 21 for a directory, with the
  // system text followed by the code in parentheses.
  const auto missing = read_replay((dir_ / "nothing.rec").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ReplayErrorKind::Os);
  EXPECT_EQ(missing.error().os_code, 2);
  EXPECT_EQ(missing.error().what(), "No such file or directory (os error 2)");

  const auto directory = read_replay(dir_.string());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, ReplayErrorKind::Os);
  EXPECT_EQ(directory.error().what(), "Is a directory (os error 21)");

  // An embedded NUL must not silently name another file.
  write(ReplayWriter().preamble().build());
  // temp.rec is written first, so the text before the NUL names an existing, valid replay; the
  // read must still fail with an Os error.
  const auto nul = read_replay((dir_ / "temp.rec").string() + std::string(1, '\0') + "x");
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, ReplayErrorKind::Os);
}

// Lengths of a file that carries the magic, and what reading it gives.
TEST_F(ReplayFileTest, ShortFilesAndBadMagic) {
  // Each listed prefix of a preamble-only file, from empty up to one byte short of full, must fail
  // as UnexpectedEnd both from disk and from a buffer, so the two entry points report alike.
  const std::vector<std::uint8_t> full = ReplayWriter().preamble().build();
  struct Case {
    std::size_t length;
    bool ok;
  };
  for (const Case c : {Case{0, false}, Case{19, false}, Case{20, false}, Case{95, false},
                       Case{96, false}, Case{135, false}, Case{full.size(), true}}) {
    SCOPED_TRACE(c.length);
    const std::vector<std::uint8_t> bytes(full.begin(), full.begin() + c.length);
    const auto from_file = read_replay(write(bytes));
    const auto from_buffer = parse_replay_buffer(bytes);
    if (c.ok) {
      EXPECT_TRUE(from_file);
      EXPECT_TRUE(from_buffer);
    } else {
      EXPECT_TRUE(fails_at_end(from_file));
      EXPECT_TRUE(fails_at_end(from_buffer));
    }
  }

  // Toggling bit 0x20 of any byte from 12 to 19 is refused as an invalid replay file, so all eight
  // of those bytes are compared.
  for (std::size_t at = 12; at < 20; ++at) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> bytes = full;
    bytes[at] ^= 0x20;
    EXPECT_TRUE(
        fails_with(read_replay(write(bytes)), ReplayErrorKind::InvalidData, "invalid replay file"));
    EXPECT_TRUE(fails_with(parse_replay_buffer(bytes), ReplayErrorKind::InvalidData,
                           "invalid replay file"));
  }
  // A bad magic is refused whatever follows, even a file of 20 bytes.
  std::vector<std::uint8_t> twenty(full.begin(), full.begin() + 20);
  // The unaltered 20-byte prefix fails as UnexpectedEnd above; changing byte 19 turns that into
  // InvalidData, so the magic is checked before more bytes are needed.
  twenty[19] = 'c';
  EXPECT_TRUE(
      fails_with(read_replay(write(twenty)), ReplayErrorKind::InvalidData, "invalid replay file"));
}

// The date keeps only units from space up to 'z'. '{', '~', a tab, é and a zero unit are each
// dropped wherever they sit, and all 19 units come through when every one is in range.
TEST(ReplayHeader, KeepsTheDateUnitsFromSpaceToLowerZ) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> units;
    std::string date;
  };
  const auto units = [](std::string_view text) { return testing::utf16(text); };
  std::vector<std::uint16_t> with_bracket = units("2023-01-05{ 21:17");
  std::vector<std::uint16_t> with_control = units("2023-01-05 21:17");
  with_control.insert(with_control.begin() + 4, 0x0009);
  std::vector<std::uint16_t> with_non_ascii = units("2023-01-05 21:17");
  with_non_ascii.insert(with_non_ascii.begin() + 10, 0x00E9);
  std::vector<std::uint16_t> with_zero = units("2023-01-05 21:17");
  with_zero.insert(with_zero.begin() + 2, 0x0000);
  const Case cases[] = {
      {"plain", units("2023-01-05 21:17"), "2023-01-05 21:17"},
      {"bracket_dropped", with_bracket, "2023-01-05 21:17"},
      {"control_dropped", with_control, "2023-01-05 21:17"},
      {"non_ascii_dropped", with_non_ascii, "2023-01-05 21:17"},
      {"zero_dropped", with_zero, "2023-01-05 21:17"},
      {"full_19_units", units("05/01/2023 21:17 PM"), "05/01/2023 21:17 PM"},
      {"edges_kept", units(" z{~"), " z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto replay = parse(ReplayWriter({.date_units = c.units}).preamble());
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->date, c.date);
  }
}

// Header words come through as unsigned 32-bit values even with the top bit set. With only the
// preamble, settings and map keep the Folder kind and the lists stay empty.
TEST(ReplayHeader, FillsTheHeaderWordsAndTheFixedFields) {
  const auto replay =
      parse(ReplayWriter({.mod_version = 0xFFFFFFFF, .mod_chksum = 0x80000001}).preamble(77));
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->mod_version, 0xFFFFFFFFu);
  EXPECT_EQ(replay->mod_chksum, 0x80000001u);
  EXPECT_EQ(replay->ticks, 77u);
  EXPECT_EQ(replay->name, "");
  EXPECT_EQ(replay->md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(replay->settings.kind, ChunkKind::Folder);
  EXPECT_EQ(replay->map.kind, ChunkKind::Folder);
  EXPECT_TRUE(replay->players.empty());
  EXPECT_TRUE(replay->messages.empty());
}

TEST_F(ReplayFileTest, ReadsARealisticMatchFromDisk) {
  testing::MatchPlan match;
  match.players = {{"Alice", 11, 1000, 0, 1}, {"Bob", 22, 1001, 1, 2}, {"Cleo", 33, 1255, 1, 3}};
  match.observer_slots = 1;
  match.action_records = 100;
  match.chat_every = 10;
  const fs::path path = dir_ / "match.rec";
  testing::realistic_match(match).write_file(path);

  const auto replay = read_replay(path.string());
  ASSERT_TRUE(replay) << replay.error().what();
  EXPECT_EQ(replay->date, "2023-01-05 21:17");
  EXPECT_EQ(replay->ticks, 808u);
  ASSERT_NE(replay->settings.settings(), nullptr);
  EXPECT_EQ(replay->settings.settings()->mode, "Victory Point Control");
  EXPECT_EQ(replay->settings.settings()->victory_points, 1000u);
  ASSERT_NE(replay->map.map_info(), nullptr);
  EXPECT_EQ(replay->map.map_info()->path, "DATA:maps\\pvp\\2p_calderis_refinery");
  ASSERT_EQ(replay->players.size(), 3u);
  EXPECT_EQ(replay->players[2].player()->name, "Cleo");
  EXPECT_EQ(replay->players[2].player()->relic_id, 33u);
  // The one observer slot goes to other_slots, not to players.
  EXPECT_EQ(replay->other_slots.size(), 1u);
  EXPECT_EQ(replay->messages.size(), 10u);
  EXPECT_EQ(replay->messages[0].tick, 80u);
  // 300 entries cycle through 10 types, 5 of them kept.
  ASSERT_EQ(replay->actions.size(), 150u);
  for (const Action& action : replay->actions) {
    // Byte 3 of each action gives back a sim id through this formula; for example, 233 gives (233
    // + 24) % 256 + 1000 = 1001.
    const std::uint64_t sim_id = (action.data[3] + 24) % 256 + 1000;
    EXPECT_TRUE(sim_id == 1000 || sim_id == 1001 || sim_id == 1255) << sim_id;
    EXPECT_FALSE(action.name.empty());
  }
}

TEST(OtherGames, RefusesReplaysOfOtherGamesOfTheSeries) {
  // The test is skipped when the folder is missing. Otherwise exactly two .rec files must be
  // present, each refused with InvalidData, while files with other extensions are passed over.
  const fs::path dir = TEMBROOK_OTHER_GAMES_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no folder " << dir;
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".rec") continue;
    ++seen;
    SCOPED_TRACE(entry.path().string());
    EXPECT_TRUE(fails_with(read_replay(entry.path().string()), ReplayErrorKind::InvalidData,
                           "invalid replay file"));
  }
  EXPECT_EQ(seen, 2u);
}

}  // namespace
}  // namespace tembrook::test
