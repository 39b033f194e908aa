// Chunks and the chunk sequence.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "parse.hpp"

namespace tembrook::test {
namespace {

using testing::Bytes;
using testing::Map;
using testing::Option;
using testing::Settings;
using testing::Slot;

// Reads one chunk from the bytes the writer composed after the header.
struct OneChunk {
  // Must stay declared before chunk: members are initialized in declaration order, and
  // start_and_read moves this cursor, so swapping the two fields would read from a cursor not yet
  // constructed.
  ReplayCursor cursor;
  Expected<Chunk, ReplayError> chunk;

  explicit OneChunk(const ReplayWriter& writer)
      : cursor(writer.build()), chunk(start_and_read(cursor)) {}

  // Places the cursor at CHUNK_AREA_OFFSET, where the writer's bytes after the header begin, and
  // reads exactly one chunk; the cursor keeps the position read_chunk left, which consumed()
  // reports.
  static Expected<Chunk, ReplayError> start_and_read(ReplayCursor& cursor) {
    cursor.set_position(CHUNK_AREA_OFFSET);
    return read_chunk(cursor);
  }
  // Counted from the chunk area's start, so a chunk that is only its 28-byte header gives 28.
  std::uint64_t consumed() const { return cursor.position() - CHUNK_AREA_OFFSET; }
};

// The declared size of 100 is ignored: the value is the first 4-byte payload word, and the cursor
// stops right after it, at 28 header bytes plus 4.
TEST(ReadChunk, DataDataTakesItsFirstPayloadWordWhateverTheSize) {
  OneChunk one(ReplayWriter().data(9000, 100));
  ASSERT_TRUE(one.chunk);
  EXPECT_EQ(one.chunk->kind, ChunkKind::DataData);
  EXPECT_EQ(one.chunk->value, 9000u);
  EXPECT_EQ(one.consumed(), 28u + 4u);
}

// Folder-like chunks consume only their 28-byte header; FOLDINFO takes the header's size (64) as
// its value, while both folder tags give 0.
TEST(ReadChunk, KindsAndValues) {
  struct Case {
    const char* tag;
    ChunkKind kind;
    std::uint32_t value;
  };
  for (const Case c :
       {Case{"FOLDINFO", ChunkKind::FoldInfo, 64}, Case{"FOLDPOST", ChunkKind::Folder, 0},
        Case{"FOLDGPLY", ChunkKind::Folder, 0}}) {
    SCOPED_TRACE(c.tag);
    OneChunk one(ReplayWriter().chunk_header(c.tag, 64));
    ASSERT_TRUE(one.chunk);
    EXPECT_EQ(one.chunk->kind, c.kind);
    EXPECT_EQ(one.chunk->value, c.value);
    EXPECT_EQ(one.consumed(), 28u);
  }
  // The number given with the slot, 321, comes back as the chunk's value.
  OneChunk slot(ReplayWriter().slot({.name = "A"}, 321));
  ASSERT_TRUE(slot.chunk);
  EXPECT_EQ(slot.chunk->value, 321u);
}

// Errors name the tag and a position: 148 for a chunk written first, 176 after one 28-byte folder
// header, 244 after the preamble's chunks. A tag that is not decodable text shows as an empty
// string, and the lower-case "datadata" is refused, so tags are matched case-sensitively.
TEST(ReadChunk, UnknownOrUndecodableTagsNameTagAndPosition) {
  EXPECT_TRUE(fails_with(parse(ReplayWriter().chunk_header("DATAXYZW")),
                         ReplayErrorKind::InvalidData,
                         "invalid chunk \"DATAXYZW\" at position 148"));
  EXPECT_TRUE(fails_with(parse(ReplayWriter().chunk_header("FOLD\xFF\xFEXY")),
                         ReplayErrorKind::InvalidData, "invalid chunk \"\" at position 148"));
  // Second chunk, and a chunk inside the loop.
  EXPECT_TRUE(fails_with(parse(ReplayWriter().folder().chunk_header("datadata")),
                         ReplayErrorKind::InvalidData,
                         "invalid chunk \"datadata\" at position 176"));
  EXPECT_TRUE(fails_with(parse(ReplayWriter().preamble().chunk_header("FOLDXXXX")),
                         ReplayErrorKind::InvalidData,
                         "invalid chunk \"FOLDXXXX\" at position 244"));
}

TEST(ReadChunk, SettingsOptionsAndMode) {
  struct Case {
    const char* name;
    Settings settings;
    std::string mode, resources, locations;
    std::uint32_t victory_points;
  };
  // Repeated TSSR options: the last one wins. The KTPV values follow 250 shifted left by the
  // option within 32 bits, so 2 gives 1000 and 30 wraps to 2147483648; 31 and 0xFFFFFFFF give 0.
  // "ktpv" is ignored because tags compare exactly. An id list holding 0x1576EB00 sets "Victory
  // Point Control", while 0x1576EB01 leaves "Annihilation".
  const Case cases[] = {
      {"none", {}, "Annihilation", "", "", 0},
      {"resources_last_wins", {{{"TSSR", 0}, {"TSSR", 3}}}, "Annihilation", "High", "", 0},
      {"standard_random", {{{"TSSR", 0}, {"COLS", 0}}}, "Annihilation", "Standard", "Random", 0},
      {"fixed", {{{"COLS", 7}}}, "Annihilation", "", "Fixed", 0},
      {"vp_0", {{{"KTPV", 0}}}, "Annihilation", "", "", 250},
      {"vp_2", {{{"KTPV", 2}}}, "Annihilation", "", "", 1000},
      {"vp_30", {{{"KTPV", 30}}}, "Annihilation", "", "", 2147483648u},
      {"vp_31", {{{"KTPV", 31}}}, "Annihilation", "", "", 0},
      {"vp_huge", {{{"KTPV", 0xFFFFFFFF}}}, "Annihilation", "", "", 0},
      {"other_tags_ignored", {{{"ABCD", 1}, {"ktpv", 3}}}, "Annihilation", "", "", 0},
      {"vp_control", {{}, "", {7, 0x1576EB00, 9}}, "Victory Point Control", "", "", 0},
      {"ids_without_control", {{}, "", {7, 0x1576EB01}}, "Annihilation", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneChunk one(ReplayWriter().settings(c.settings));
    ASSERT_TRUE(one.chunk);
    const GameSettings* s = one.chunk->settings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, c.mode);
    EXPECT_EQ(s->resources, c.resources);
    EXPECT_EQ(s->locations, c.locations);
    EXPECT_EQ(s->victory_points, c.victory_points);
    // Every case must read the settings chunk to its last byte, whatever options it passed over.
    EXPECT_EQ(one.cursor.remaining(), 0u);
  }
  OneChunk named(ReplayWriter().settings({{}, "Ranked 1v1"}));
  EXPECT_EQ(named.chunk->settings()->name, "Ranked 1v1");
}

TEST(ReadChunk, MapPayloadAndThePathSizedSkip) {
  const Map map{
      "2023-01-05", "DATA:maps\\pvp\\e8_crossroads", "Crossroads", "CR", "", 4, 4294967295u, 256};
  // The 99 given with the map comes back as the chunk value; the FOLDGPLY header written after it
  // is what remaining() sees at the end.
  OneChunk one(ReplayWriter().map(map, 99).folder("FOLDGPLY"));
  ASSERT_TRUE(one.chunk);
  const MapInfo* info = one.chunk->map_info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->date, "2023-01-05");
  EXPECT_EQ(info->path, "DATA:maps\\pvp\\e8_crossroads");
  EXPECT_EQ(info->name, "Crossroads");
  EXPECT_EQ(info->abbrname, "CR");
  EXPECT_EQ(info->description, "");
  EXPECT_EQ(info->maxplayers, 4u);
  // 4294967295 is the largest 32-bit value and must come back unchanged, neither truncated nor
  // turned negative.
  EXPECT_EQ(info->width, 4294967295u);
  EXPECT_EQ(info->height, 256u);
  EXPECT_EQ(one.chunk->value, 99u);
  EXPECT_EQ(one.cursor.remaining(), 28u);  // the folder that follows
}

TEST(ReadChunk, MapSkipCountsThePathsBytes) {
  // The skip after the three numbers is 16 plus the path's length in bytes,
  // not in characters; the writer writes exactly that many, so a wrong count
  // shows as bytes left over (or missing) before the next chunk.
  struct Case {
    const char* label;
    std::string stored;
    std::string path;
    std::size_t left_over;
  };
  const std::string non_ascii =
      "DATA:maps\\pvp\\"
      "\xC3\xB6"
      "dland_"
      "\xE5\x9F\x8E\xE5\xA0\xA1";  // 23 characters in 28 bytes
  const Case cases[] = {
      {"non-ascii", non_ascii, non_ascii, 0},
      // An undecodable path comes out empty, and only 16 bytes are skipped.
      {"undecodable", "\xFF\xFE\xFD", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The folder after the map lets remaining() show how far the skip went: 28 bytes when the skip
    // matches the bytes written, 28 plus the 3 stored bytes when an undecodable path is skipped as
    // empty.
    OneChunk one(ReplayWriter().map({.path = c.stored}).folder("FOLDGPLY"));
    ASSERT_TRUE(one.chunk);
    EXPECT_EQ(one.chunk->map_info()->path, c.path);
    EXPECT_EQ(one.cursor.remaining(), c.left_over + 28u);  // the folder that follows
  }
}

TEST(ReadChunk, MapCutWithinItsNumbersFails) {
  // full is the length of a file holding only this map; with the empty path, its last 16 bytes are
  // the skip, and the three numbers fill the 12 bytes before them.
  const std::size_t full = ReplayWriter().map({}).size();
  // The three numbers sit before the trailing 16-byte skip.
  for (const std::size_t cut : {full - 16 - 12 + 2, full - 16 - 8 + 3, full - 16 - 1}) {
    // The cuts end 2 bytes into the first number, 3 bytes into the second and 1 byte short of the
    // third; each must fail as UnexpectedEnd rather than yield a partial number.
    SCOPED_TRACE(cut);
    std::vector<std::uint8_t> bytes = ReplayWriter().map({}).build();
    bytes.resize(cut);
    ReplayCursor cursor(bytes);
    cursor.set_position(CHUNK_AREA_OFFSET);
    const auto chunk = read_chunk(cursor);
    ASSERT_FALSE(chunk);
    EXPECT_EQ(chunk.error().kind, ReplayErrorKind::UnexpectedEnd);
  }
  // With all three present the trailing skip may run past the end.
  std::vector<std::uint8_t> bytes = ReplayWriter().map({}).build();
  // Removing exactly the 16 skip bytes keeps all numbers whole, and the read still succeeds.
  bytes.resize(full - 16);
  ReplayCursor cursor(bytes);
  cursor.set_position(CHUNK_AREA_OFFSET);
  EXPECT_TRUE(read_chunk(cursor));
}

TEST(ReadChunk, PlayerSlotFieldsAndFlagByte) {
  // The name holds a non-ASCII letter to exercise the name decoding, and the 64-bit id uses all
  // eight bytes, so a byte-order or truncation error would show.
  const Slot slot{"Kärl", 1,  2,  "extra", 0x0123456789ABCDEF, 7,           1, 3,
                  10,     11, 12, 13,      "art\\skin",        "Skin name", 5, 0x01};
  OneChunk one(ReplayWriter().slot(slot));
  ASSERT_TRUE(one.chunk);
  const ReplayPlayer* p = one.chunk->player();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Kärl");
  EXPECT_EQ(p->kind, 1u);
  EXPECT_EQ(p->team, 2u);
  EXPECT_EQ(p->extra_text, "extra");
  EXPECT_EQ(p->relic_id, 0x0123456789ABCDEFu);
  EXPECT_EQ(p->rank, 7u);
  EXPECT_EQ(p->cpu, 1u);
  EXPECT_EQ(p->hero, 3u);
  EXPECT_EQ(p->primary_color, 10);
  EXPECT_EQ(p->secondary_color, 11);
  EXPECT_EQ(p->trim_color, 12);
  EXPECT_EQ(p->accessory_color, 13);
  EXPECT_EQ(p->skin_path, "art\\skin");
  EXPECT_EQ(p->skin_name, "Skin name");
  EXPECT_EQ(p->id, 5);

  struct FlagCase {
    std::uint8_t flag;
    std::uint64_t extra;
  };
  // base is what the slot above consumed with flag 0x01. With flags 0x00 and 0xFF the reader takes
  // 2 more bytes, and with 0x01 and 0x80 it takes none.
  const std::uint64_t base = one.consumed();
  for (const FlagCase c :
       {FlagCase{0x00, 2}, FlagCase{0xFF, 2}, FlagCase{0x01, 0}, FlagCase{0x80, 0}}) {
    SCOPED_TRACE(int{c.flag});
    Slot flagged = slot;
    flagged.flag = c.flag;
    ReplayWriter writer;
    writer.slot(flagged).bytes().zeros(2);  // the 2 bytes exist either way
    OneChunk read(writer);
    ASSERT_TRUE(read.chunk);
    EXPECT_EQ(read.consumed(), base + c.extra);
  }
}

TEST(ReadChunk, HugeCountsEndAtTheEndOfTheData) {
  ReplayWriter options;
  // The option count claims 0xFFFFFFFF entries but only one follows, so the read must fail at the
  // end of the data instead of succeeding.
  options.chunk_header("DATABASE").bytes().zeros(12).u32(0xFFFFFFFF).u32(1).raw("KTPV");
  EXPECT_FALSE(OneChunk(options).chunk);

  ReplayWriter ids;
  // The same holds for the id list: a count of 0xFFFFFFFF with no ids behind it.
  ids.chunk_header("DATABASE").bytes().zeros(12).u32(0).u8(0).u32(0).zeros(4).u32(0xFFFFFFFF);
  EXPECT_FALSE(OneChunk(ids).chunk);

  ReplayWriter name;
  // A name count of 0xFFFFFFFF with only two UTF-16 units behind it must end the chunk read with
  // UnexpectedEnd.
  name.chunk_header("DATAINFO").bytes().u32(0xFFFFFFFF).u16('A').u16('B');
  OneChunk one(name);
  ASSERT_FALSE(one.chunk);
  EXPECT_EQ(one.chunk.error().kind, ReplayErrorKind::UnexpectedEnd);
}

TEST(ReadChunks, FilesSlotsByKind) {
  ReplayWriter writer;
  writer.preamble();
  // Kinds 0 to 8 in order: kinds 2 and 5 go to other_slots, kind 7 lands in neither list, and the
  // rest go to players, each list keeping the order read.
  for (std::uint32_t kind = 0; kind <= 8; ++kind) {
    writer.slot({.name = "slot" + std::to_string(kind), .kind = kind});
  }
  const auto replay = parse(writer);
  ASSERT_TRUE(replay) << replay.error().what();
  std::vector<std::string> players, others;
  for (const Chunk& c : replay->players) players.push_back(c.player()->name);
  for (const Chunk& c : replay->other_slots) others.push_back(c.player()->name);
  EXPECT_EQ(players,
            (std::vector<std::string>{"slot0", "slot1", "slot3", "slot4", "slot6", "slot8"}));
  EXPECT_EQ(others, (std::vector<std::string>{"slot2", "slot5"}));
}

TEST(ReadChunks, FirstTwoChunksAndLaterReplacements) {
  // First chunk is discarded whatever it is; only a second DATADATA sets ticks.
  ReplayWriter first_settings;
  // The settings chunk comes first and is dropped, so settings keeps the Folder kind, while the
  // DATADATA in second place sets ticks. The 36 zero bytes fill the gap the reader skips after the
  // first two chunks.
  first_settings.settings({{{"TSSR", 1}}, "first"}).data(9000).bytes().zeros(36);
  auto replay = parse(first_settings);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->settings.kind, ChunkKind::Folder);
  EXPECT_EQ(replay->ticks, 9000u);

  ReplayWriter first_data;
  // Here the DATADATA is first and is dropped, so ticks stays 0.
  first_data.data(5).folder().bytes().zeros(36);
  replay = parse(first_data);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->ticks, 0u);

  // A FOLDINFO before the loop does not set the end: the settings after it
  // are still read.
  ReplayWriter early_fold;
  // Both FOLDINFOs sit in the first two chunk places, before the 36-byte skip, so neither ends the
  // sequence.
  early_fold.fold_info(0).fold_info(0).bytes().zeros(36);
  early_fold.settings({{}, "late"});
  replay = parse(early_fold);
  ASSERT_TRUE(replay);
  ASSERT_NE(replay->settings.settings(), nullptr);
  EXPECT_EQ(replay->settings.settings()->name, "late");

  ReplayWriter later;
  // Later chunks replace earlier ones: 12000 overrides the preamble's 9000, map "two" overrides
  // "one", and settings "b" overrides "a".
  later.preamble(9000).map({.name = "one"}).data(12000).settings({{}, "a"}).map({.name = "two"});
  later.settings({{}, "b"});
  replay = parse(later);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->ticks, 12000u);
  EXPECT_EQ(replay->map.kind, ChunkKind::DataSdsc);
  EXPECT_EQ(replay->map.map_info()->name, "two");
  EXPECT_EQ(replay->settings.settings()->name, "b");
}

TEST(ReadChunks, FoldInfoEndsTheSequence) {
  // The slot after the folder's 0 bytes is read as a tick record: its tag's
  // first word is no record type.
  ReplayWriter zero;
  zero.preamble().fold_info(0).slot({.name = "late"});
  EXPECT_TRUE(fails_with(parse(zero), ReplayErrorKind::InvalidData, "invalid action"));

  ReplayWriter sized;
  // open_fold_info and close_fold_info size the folder to cover the slot. The slot is read as a
  // chunk, and the chat after it is read as a tick record.
  sized.preamble().open_fold_info().slot({.name = "inside"}).close_fold_info().chat({.body = "hi"});
  auto replay = parse(sized);
  ASSERT_TRUE(replay) << replay.error().what();
  ASSERT_EQ(replay->players.size(), 1u);
  ASSERT_EQ(replay->messages.size(), 1u);
  EXPECT_EQ(replay->messages[0].body, "hi");

  // A chunk that runs past the folder's end is read whole, and the ticks start
  // where it ended.
  ReplayWriter overrun;
  overrun.preamble().fold_info(4).slot({.name = "long"}).chat({.body = "after"});
  replay = parse(overrun);
  ASSERT_TRUE(replay) << replay.error().what();
  EXPECT_EQ(replay->players.size(), 1u);
  ASSERT_EQ(replay->messages.size(), 1u);
}

TEST(ReadChunks, EndsQuietlyAtOrPastTheEnd) {
  // A file that ends within the 36 skipped bytes.
  ReplayWriter within_skip;
  // The file holds a folder, a DATADATA and 10 of the 36 skip bytes; the read succeeds with the
  // default Folder settings and no players.
  within_skip.folder().data(1).bytes().zeros(10);
  auto replay = parse(within_skip);
  ASSERT_TRUE(replay);
  EXPECT_TRUE(replay->players.empty());
  EXPECT_EQ(replay->settings.kind, ChunkKind::Folder);
  EXPECT_EQ(replay->md5, "d41d8cd98f00b204e9800998ecf8427e");

  // A folder header whose last 12 bytes are missing.
  std::vector<std::uint8_t> bytes = ReplayWriter().preamble().folder("FOLDPOST").build();
  bytes.resize(bytes.size() - 12);
  replay = parse_replay_buffer(bytes);
  ASSERT_TRUE(replay) << replay.error().what();

  // ... but a missing size field is an error.
  bytes.resize(bytes.size() - 1);
  EXPECT_TRUE(fails_at_end(parse_replay_buffer(bytes)));
}

}  // namespace
}  // namespace tembrook::test
