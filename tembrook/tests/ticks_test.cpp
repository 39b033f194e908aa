// The tick stream, the kept actions, chat and the attribution of actions.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "parse.hpp"

namespace tembrook::test {
namespace {

using testing::Slot;

std::vector<std::uint8_t> types_of(const Replay& replay) {
  std::vector<std::uint8_t> types;
  for (const Action& a : replay.actions) types.push_back(a.data.size() > 1 ? a.data[1] : 0);
  return types;
}

TEST(ReadTicks, NoRecordsStillSetsTheDigestText) {
  const auto replay = parse(ticks_only());
  ASSERT_TRUE(replay);
  EXPECT_TRUE(replay->messages.empty());
  EXPECT_TRUE(replay->actions.empty());
  EXPECT_EQ(replay->md5, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ReadTicks, BadRecordsFail) {
  for (std::size_t tail = 1; tail <= 7; ++tail) {
    SCOPED_TRACE(tail);
    ReplayWriter writer = ticks_only();
    writer.chat({.body = "complete"}).bytes().zeros(tail);
    EXPECT_TRUE(fails_at_end(parse(writer)));
  }
  for (const std::uint32_t type : {2u, 0xFFFFFFFFu}) {
    ReplayWriter writer = ticks_only();
    writer.record_header(type).bytes().zeros(40);
    EXPECT_TRUE(fails_with(parse(writer), ReplayErrorKind::InvalidData, "invalid action"));
  }
  // A record cut within its entry data drops everything.
  ReplayWriter cut = ticks_only();
  cut.actions(5, {Bundle{{Entry::action(3, 1), Entry::action(3, 1)}}});
  std::vector<std::uint8_t> bytes = cut.build();
  bytes.resize(bytes.size() - 4);
  EXPECT_TRUE(fails_at_end(parse_replay_buffer(bytes)));
}

TEST(ReadTicks, KeepsOnlyTheKeptTypes) {
  ReplayWriter writer = ticks_only();
  std::vector<Entry> entries;
  for (const int type : {3, 4, 5, 0, 15, 16, 50, 77, 78, 79, 255}) {
    entries.push_back(Entry::action(static_cast<std::uint8_t>(type), 0));
  }
  writer.actions(10, {Bundle{entries}});
  const auto replay = parse(writer);
  ASSERT_TRUE(replay);
  EXPECT_EQ(types_of(*replay), (std::vector<std::uint8_t>{3, 5, 15, 50, 78}));
  EXPECT_EQ(replay->actions[0].tick, 10u);
  EXPECT_EQ(replay->actions[0].data, Entry::action(3, 0).data);
}

TEST(ReadTicks, EntryLengthsInEightBits) {
  struct Case {
    const char* name;
    std::uint8_t length;
    std::size_t data_bytes;  // written after the length byte
    std::size_t kept;
  };
  const Case cases[] = {
      {"length_2_no_data", 2, 0, 0},   {"length_3_one_byte", 3, 1, 0},
      {"length_4_two_bytes", 4, 2, 1}, {"length_0_is_254", 0, 254, 1},
      {"length_1_is_255", 1, 255, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry entry;
    entry.data.assign(c.data_bytes, 7);
    if (!entry.data.empty()) entry.data[0] = 0;
    if (entry.data.size() > 1) entry.data[1] = 3;
    entry.length = c.length;
    // Lengths 0 and 1 reduce the bundle's count by 0 and 1: close it with an
    // entry that brings the count to exactly 0.
    Bundle bundle{{entry}, std::uint32_t{c.length} + 2};
    bundle.entries.push_back(Entry{{}, 2});
    ReplayWriter writer = ticks_only();
    writer.actions(1, {bundle}).chat({.body = "after"});
    const auto replay = parse(writer);
    ASSERT_TRUE(replay) << replay.error().what();
    ASSERT_EQ(replay->actions.size(), c.kept);
    if (c.kept == 1) {
      EXPECT_EQ(replay->actions[0].data.size(), c.data_bytes);
    }
    EXPECT_EQ(replay->messages.size(), 1u);
  }
}

TEST(ReadTicks, BundleCountsAndTheirEdges) {
  // N = 0 and S = 0: nothing added, 13 bytes per empty bundle; ticks still count.
  ReplayWriter empty = ticks_only();
  empty.actions(40, {}).actions(50, {Bundle{}, Bundle{}}).chat({.body = "x"});
  auto replay = parse(empty);
  ASSERT_TRUE(replay) << replay.error().what();
  EXPECT_TRUE(replay->actions.empty());
  ASSERT_EQ(replay->messages.size(), 1u);
  EXPECT_EQ(replay->messages[0].tick, 50u);

  // An entry longer than the count wraps it around instead of ending the
  // bundle: the following bytes are read as entries until the data runs out.
  const Entry two{{0, 3}};  // length byte 4
  ReplayWriter wrap = ticks_only();
  wrap.actions(1, {Bundle{{two}, 3}}).chat({.body = "y"});
  EXPECT_TRUE(fails_at_end(parse(wrap)));

  // A count above what the entries take reads on: here the bundle's closing
  // byte and the next byte (length 2, no data) form a second entry that brings
  // the count to exactly 0, and the byte after closes the bundle.
  ReplayWriter exact = ticks_only();
  exact.actions(1, {Bundle{{two}, 4 + 2}}).bytes().u8(0x02).u8(0);
  const auto both = parse(exact);
  ASSERT_TRUE(both) << both.error().what();
  EXPECT_EQ(types_of(*both), (std::vector<std::uint8_t>{3}));

  // The file ends right before the closing byte of the last bundle.
  std::vector<std::uint8_t> bytes = [] {
    ReplayWriter w = ticks_only();
    w.actions(9, {Bundle{{Entry::action(50, 0)}}});
    return w.build();
  }();
  bytes.pop_back();
  replay = parse_replay_buffer(bytes);
  ASSERT_TRUE(replay) << replay.error().what();
  EXPECT_EQ(types_of(*replay), (std::vector<std::uint8_t>{50}));

  // A huge bundle count ends at the end of the data.
  ReplayWriter huge = ticks_only();
  huge.record_header(0).bytes().u8(0).u32(1).zeros(8).u32(0xFFFFFFFF).zeros(13).zeros(13);
  EXPECT_TRUE(fails_at_end(parse(huge)));
}

TEST(ReadTicks, ChatTicksFollowTheLastNonZeroActionRecord) {
  ReplayWriter writer = ticks_only();
  writer.chat({.body = "before"})
      .actions(100, {Bundle{{Entry::action(3, 0)}}})
      .chat({.body = "at 100"})
      .actions(0, {Bundle{{Entry::action(5, 0)}}})
      .chat({.body = "still 100"})
      .actions(250, {})
      .chat({.body = "at 250"});
  const auto replay = parse(writer);
  ASSERT_TRUE(replay);
  std::vector<std::uint32_t> ticks;
  for (const Message& m : replay->messages) ticks.push_back(m.tick);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{0, 100, 100, 250}));
  ASSERT_EQ(replay->actions.size(), 2u);
  EXPECT_EQ(replay->actions[1].tick, 0u);
}

TEST(ReadTicks, ChatFieldsAndReceiver) {
  struct Case {
    std::uint32_t first, second;
    const char* receiver;
  };
  const Case cases[] = {{0, 0, "all"},  {1, 0, "all"},       {5, 2, "all"},         {0, 1, "team"},
                        {2, 1, "team"}, {1, 1, "observers"}, {1, 0xFFFFFFFF, "all"}};
  ReplayWriter writer = ticks_only();
  for (const Case& c : cases) writer.chat({"Zoë", 255, c.first, c.second, R"(gl "hf")"});
  const auto replay = parse(writer);
  ASSERT_TRUE(replay);
  ASSERT_EQ(replay->messages.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Message& m = replay->messages[i];
    EXPECT_EQ(m.receiver, cases[i].receiver);
    EXPECT_EQ(m.sender, "Zoë");
    EXPECT_EQ(m.player_id, 255);
    EXPECT_EQ(m.body, R"(gl "hf")");
  }

  // A chat record that ends right after its second word has an empty body.
  ReplayWriter cut = ticks_only();
  cut.record_header(1).bytes().zeros(8).u16_string("Al").u8(1).zeros(3).u32(0).u32(1);
  const auto short_chat = parse(cut);
  ASSERT_TRUE(short_chat) << short_chat.error().what();
  ASSERT_EQ(short_chat->messages.size(), 1u);
  EXPECT_EQ(short_chat->messages[0].body, "");
  EXPECT_EQ(short_chat->messages[0].receiver, "team");

  // A body whose count claims 4 billion units in a small file.
  ReplayWriter huge = ticks_only();
  huge.record_header(1).bytes().zeros(8).u16_string("Al").u8(1).zeros(3).u32(0).u32(0);
  huge.bytes().u32(0xFFFFFFFF).u16('o').u16('k');
  const auto bounded = parse(huge);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->messages[0].body, "ok");
}

struct AttributionCase {
  const char* name;
  std::vector<Chat> chats;
  std::vector<Slot> slots;
  std::vector<std::uint8_t> players;  // player byte of each kept action
  std::vector<std::string> names;
  std::vector<std::uint64_t> relic_ids;
};

TEST(AttributeActions, SenderThenRelicId) {
  const AttributionCase cases[] = {
      {"no_messages", {}, {{.name = "A", .relic_id = 1}}, {0}, {""}, {0}},
      {"sender_and_slot",
       {{"A", 0}, {"B", 1}},
       {{.name = "A", .relic_id = 11}, {.name = "B", .relic_id = 22}},
       {1, 0, 2},
       {"B", "A", ""},
       {22, 11, 0}},
      {"later_sender_wins_for_all_actions",
       {{"A", 0}, {"A2", 0}},
       {{.name = "A2", .relic_id = 5}},
       {0},
       {"A2"},
       {5}},
      {"later_slot_wins",
       {{"A", 0}},
       {{.name = "A", .relic_id = 1}, {.name = "A", .relic_id = 2}},
       {0},
       {"A"},
       {2}},
      {"sender_without_slot", {{"Ghost", 3}}, {{.name = "A", .relic_id = 1}}, {3}, {"Ghost"}, {0}},
      {"empty_sender_empty_slot", {{"", 4}}, {{.name = "", .relic_id = 9}}, {4}, {""}, {9}},
      {"names_compared_exactly",
       {{"alice", 0}},
       {{.name = "Alice", .relic_id = 1}},
       {0},
       {"alice"},
       {0}},
      {"other_slots_not_consulted",
       {{"Obs", 0}},
       {{.name = "Obs", .kind = 2, .relic_id = 8}},
       {0},
       {"Obs"},
       {0}},
  };
  for (const AttributionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayWriter writer;
    writer.preamble().open_fold_info();
    for (const Slot& slot : c.slots) writer.slot(slot);
    writer.close_fold_info();
    std::vector<Entry> entries;
    for (const std::uint8_t p : c.players) entries.push_back(Entry::action(15, p));
    // The actions come first: the whole message list is consulted.
    writer.actions(3, {Bundle{entries}});
    for (const Chat& chat : c.chats) writer.chat(chat);
    const auto replay = parse(writer);
    ASSERT_TRUE(replay) << replay.error().what();
    std::vector<std::string> names;
    std::vector<std::uint64_t> relic_ids;
    for (const Action& a : replay->actions) {
      names.push_back(a.name);
      relic_ids.push_back(a.relic_id);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(relic_ids, c.relic_ids);
  }
}

TEST(AttributeActions, ShortActionsKeepTheirEmptyFields) {
  Entry two_bytes;
  two_bytes.data = {0, 3};
  Entry three_bytes;
  three_bytes.data = {0, 5, 0};
  ReplayWriter writer = ticks_only();
  writer.chat({"A", 0}).chat({"B", 3}).actions(1, {Bundle{{two_bytes, three_bytes}}});
  const auto replay = parse(writer);
  ASSERT_TRUE(replay);
  ASSERT_EQ(replay->actions.size(), 2u);
  for (const Action& a : replay->actions) {
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.relic_id, 0u);
  }
}

}  // namespace
}  // namespace tembrook::test
