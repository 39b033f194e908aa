// The file header, the chunk sequence, the tick stream and the attribution of
// actions to chat senders.
#include "parse.hpp"

#include <array>
#include <unordered_map>

namespace tembrook {

namespace {

// Date units outside space .. 'z' are consumed and dropped.
constexpr std::uint16_t DATE_UNIT_MIN = 0x20;
constexpr std::uint16_t DATE_UNIT_MAX = 0x7A;

constexpr std::uint32_t ACTION_RECORD = 0;
constexpr std::uint32_t CHAT_RECORD = 1;

constexpr std::array<bool, 256> KEPT_TYPE_TABLE = [] {
  std::array<bool, 256> table{};
  for (const std::uint8_t type : KEPT_ACTION_TYPES) table[type] = true;
  return table;
}();

bool is_kept_type(std::uint8_t type) { return KEPT_TYPE_TABLE[type]; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

std::string read_date(ReplayCursor& cursor) {
  std::string date;
  for (std::size_t i = 0; i < HEADER_DATE_UNITS; ++i) {
    if (cursor.remaining() < 2) continue;
    const std::uint16_t unit = cursor.take_unit();
    if (unit >= DATE_UNIT_MIN && unit <= DATE_UNIT_MAX) date.push_back(static_cast<char>(unit));
  }
  return date;
}

const char* receiver_of(std::uint32_t first, std::uint32_t second) {
  if (second != 1) return "all";
  return first == 1 ? "observers" : "team";
}

Status read_chat_record(ReplayCursor& cursor, Replay& replay, std::uint32_t last_tick) {
  TEMBROOK_TRY(cursor.skip(8));
  Message message;
  message.tick = last_tick;
  message.sender = cursor.read_utf16_string();
  TEMBROOK_ASSIGN(message.player_id, cursor.read_u8());
  TEMBROOK_TRY(cursor.skip(3));
  TEMBROOK_ASSIGN(const std::uint32_t first, cursor.read_u32());
  TEMBROOK_ASSIGN(const std::uint32_t second, cursor.read_u32());
  message.body = cursor.read_utf16_string();
  message.receiver = receiver_of(first, second);
  replay.messages.push_back(std::move(message));
  return {};
}

// A kept action found by the walk, still in the buffer. The actions are built
// once the walk is done, so that their list gets its exact room at once: a
// list of hundreds of thousands of actions that grows by doubling is moved
// again and again, which costs far more than this small list of positions.
struct KeptEntry {
  const std::uint8_t* data;
  std::uint32_t tick;
  std::uint8_t size;
};

// Reads one action record. Its kept actions go straight into `kept`: when the
// record fails half-way the whole read fails and the replay is discarded, so
// this is the same as collecting them per record first, without holding the
// dropped ones.
Status read_action_record(ReplayCursor& cursor, std::vector<KeptEntry>& kept,
                          std::uint32_t& last_tick) {
  TEMBROOK_TRY(cursor.skip(1));
  TEMBROOK_ASSIGN(const std::uint32_t tick, cursor.read_u32());
  TEMBROOK_TRY(cursor.skip(8));
  TEMBROOK_ASSIGN(const std::uint32_t bundles, cursor.read_u32());
  // Every bundle reads its entry size from the data, so a huge count ends at
  // the end of the data.
  for (std::uint32_t b = 0; b < bundles; ++b) {
    TEMBROOK_TRY(cursor.skip(8));
    TEMBROOK_ASSIGN(std::uint32_t left, cursor.read_u32());
    // The count ends the bundle only when it comes out at exactly 0; an entry
    // longer than what is left wraps it around. Each entry consumes at least
    // two bytes, so the loop ends at the latest at the end of the data.
    while (left != 0) {
      TEMBROOK_TRY(cursor.skip(1));
      TEMBROOK_ASSIGN(const std::uint8_t length, cursor.read_u8());
      const auto n = static_cast<std::uint8_t>(length - 2);
      TEMBROOK_ASSIGN(const auto data, cursor.read_span(n));
      if (n >= 2 && is_kept_type(data[1])) kept.push_back({data.data(), tick, n});
      left -= length;
    }
    TEMBROOK_TRY(cursor.skip(1));
  }
  if (tick != 0) last_tick = tick;
  return {};
}

}  // namespace

ReplayResult parse_checked_buffer(ReplayBuffer buffer) {
  ReplayCursor cursor(std::move(buffer));
  Replay replay;
  TEMBROOK_ASSIGN(replay.mod_version, cursor.read_u32());
  TEMBROOK_ASSIGN(replay.mod_chksum, cursor.read_u32());
  cursor.set_position(20);
  replay.date = read_date(cursor);
  TEMBROOK_TRY(cursor.skip(26));
  TEMBROOK_TRY(cursor.read_span(12));
  TEMBROOK_TRY(cursor.skip(24));

  const std::uint64_t length = cursor.size();
  TEMBROOK_TRY(read_chunks(cursor, replay, length));
  TEMBROOK_TRY(read_ticks(cursor, replay, length));
  attribute_actions(replay);
  return replay;
}

Status read_chunks(ReplayCursor& cursor, Replay& replay, std::uint64_t end) {
  TEMBROOK_TRY(read_chunk(cursor));
  TEMBROOK_ASSIGN(const Chunk second, read_chunk(cursor));
  if (second.kind == ChunkKind::DataData) replay.ticks = second.value;
  TEMBROOK_TRY(cursor.skip(36));

  while (cursor.position() < end) {
    TEMBROOK_ASSIGN(Chunk chunk, read_chunk(cursor));
    switch (chunk.kind) {
      case ChunkKind::DataBase:
        replay.settings = std::move(chunk);
        break;
      case ChunkKind::DataData:
        replay.ticks = chunk.value;
        break;
      case ChunkKind::DataSdsc:
        replay.map = std::move(chunk);
        break;
      case ChunkKind::DataInfo: {
        const std::uint32_t kind = chunk.player()->kind;
        std::vector<Chunk>* list = nullptr;
        if (kind == 2 || kind == 5) {
          list = &replay.other_slots;
        } else if (kind != 7) {
          list = &replay.players;
        }
        if (list == nullptr) break;
        if (list->capacity() == 0) list->reserve(4);
        list->push_back(std::move(chunk));
        break;
      }
      case ChunkKind::FoldInfo:
        // The cursor stands right after the folder's header.
        end = saturating_add(cursor.position(), chunk.value);
        break;
      case ChunkKind::Folder:
        break;
    }
  }
  return {};
}

Status read_ticks(ReplayCursor& cursor, Replay& replay, std::uint64_t end) {
  std::vector<KeptEntry> kept;
  std::uint32_t last_tick = 0;
  while (cursor.position() < end) {
    TEMBROOK_ASSIGN(const std::uint32_t type, cursor.read_u32());
    TEMBROOK_TRY(cursor.read_u32());
    if (type == CHAT_RECORD) {
      TEMBROOK_TRY(read_chat_record(cursor, replay, last_tick));
    } else if (type == ACTION_RECORD) {
      TEMBROOK_TRY(read_action_record(cursor, kept, last_tick));
    } else {
      return unexpected(ReplayError::invalid_data(std::string(INVALID_ACTION_TEXT)));
    }
  }
  replay.actions.reserve(replay.actions.size() + kept.size());
  for (const KeptEntry& entry : kept) {
    Action& action = replay.actions.emplace_back();
    action.data.assign(entry.data, entry.data + entry.size);
    action.tick = entry.tick;
  }
  replay.md5 = EMPTY_INPUT_MD5;
  return {};
}

void attribute_actions(Replay& replay) {
  // Player id -> the last sender with that id.
  std::array<const std::string*, 256> senders{};
  for (const Message& message : replay.messages) senders[message.player_id] = &message.sender;

  // Name -> relic id of the last slot of that name.
  std::unordered_map<std::string_view, std::uint64_t> relic_ids;
  for (const Chunk& slot : replay.players) {
    if (const ReplayPlayer* player = slot.player()) relic_ids[player->name] = player->relic_id;
  }

  // Both looked up once per player id rather than once per action.
  std::array<std::uint64_t, 256> relic_by_id{};
  for (std::size_t id = 0; id < senders.size(); ++id) {
    if (senders[id] == nullptr) continue;
    if (const auto it = relic_ids.find(*senders[id]); it != relic_ids.end()) {
      relic_by_id[id] = it->second;
    }
  }

  for (Action& action : replay.actions) {
    if (action.data.size() < 4) continue;
    const std::uint8_t id = action.data[3];
    if (senders[id] == nullptr) continue;
    action.name = *senders[id];
    action.relic_id = relic_by_id[id];
  }
}

}  // namespace tembrook
