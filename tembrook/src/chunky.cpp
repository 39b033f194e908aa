// One tagged chunk: its 28-byte header and the payload of its kind.
#include <cstring>
#include <optional>

#include "parse.hpp"

namespace tembrook {

namespace {

constexpr std::uint32_t BASE_VICTORY_POINTS = 250;

struct TagEntry {
  std::string_view tag;
  ChunkKind kind;
};

// Both FOLDPOST and FOLDGPLY give Folder; any tag not listed here makes read_chunk fail.
constexpr TagEntry TAGS[] = {
    {"DATABASE", ChunkKind::DataBase}, {"DATADATA", ChunkKind::DataData},
    {"DATASDSC", ChunkKind::DataSdsc}, {"DATAINFO", ChunkKind::DataInfo},
    {"FOLDINFO", ChunkKind::FoldInfo}, {"FOLDPOST", ChunkKind::Folder},
    {"FOLDGPLY", ChunkKind::Folder},
};

std::optional<ChunkKind> kind_of(std::string_view tag) {
  for (const TagEntry& entry : TAGS) {
    if (entry.tag == tag) return entry.kind;
  }
  return std::nullopt;
}

// Compares exactly four bytes, so the caller must pass a view of at least that length;
// read_settings passes read_span(4).
bool option_is(std::span<const std::uint8_t> tag, const char (&name)[5]) {
  return std::memcmp(tag.data(), name, 4) == 0;
}

// 250 * 2^exponent in wrapping 32-bit arithmetic: 250 is even, so every
// exponent from 31 on gives 0.
std::uint32_t victory_points(std::uint32_t exponent) {
  // The guard is needed because shifting a 32-bit value by 32 or more is undefined; for example,
  // exponent 2 gives 1000.
  return exponent >= 32 ? 0 : static_cast<std::uint32_t>(BASE_VICTORY_POINTS << exponent);
}

// The mode stays "Annihilation" unless the id list below holds the victory point control id.
Expected<GameSettings, ReplayError> read_settings(ReplayCursor& cursor) {
  GameSettings settings;
  settings.mode = "Annihilation";
  TEMBROOK_TRY(cursor.skip(12));
  TEMBROOK_ASSIGN(const std::uint32_t options, cursor.read_u32());
  // Each option is read from the data, so a huge count ends at its end.
  for (std::uint32_t i = 0; i < options; ++i) {
    TEMBROOK_ASSIGN(const std::uint32_t value, cursor.read_u32());
    TEMBROOK_ASSIGN(const auto tag, cursor.read_span(4));
    if (option_is(tag, "KTPV")) {
      settings.victory_points = victory_points(value);
    } else if (option_is(tag, "TSSR")) {
      settings.resources = value != 0 ? "High" : "Standard";
    } else if (option_is(tag, "COLS")) {
      settings.locations = value != 0 ? "Fixed" : "Random";
    }
  }
  TEMBROOK_TRY(cursor.skip(1));
  // A name that fails to decode becomes empty text and parsing goes on.
  settings.name = cursor.read_utf16_string();
  TEMBROOK_TRY(cursor.skip(4));
  TEMBROOK_ASSIGN(const std::uint32_t ids, cursor.read_u32());
  bool victory_point_control = false;
  // Every id is read to move past the list, and the order of the ids does not matter.
  for (std::uint32_t i = 0; i < ids; ++i) {
    TEMBROOK_ASSIGN(const std::uint32_t id, cursor.read_u32());
    if (id == VICTORY_POINT_CONTROL_ID) victory_point_control = true;
  }
  if (victory_point_control) settings.mode = "Victory Point Control";
  TEMBROOK_TRY(cursor.skip(12));
  return settings;
}

Expected<MapInfo, ReplayError> read_map_info(ReplayCursor& cursor) {
  MapInfo map;
  TEMBROOK_TRY(cursor.skip(4));
  map.date = cursor.read_utf16_string();
  TEMBROOK_TRY(cursor.skip(8));
  map.path = cursor.read_utf8_string();
  map.name = cursor.read_utf16_string();
  map.abbrname = cursor.read_utf16_string();
  map.description = cursor.read_utf16_string();
  TEMBROOK_ASSIGN(map.maxplayers, cursor.read_u32());
  TEMBROOK_ASSIGN(map.width, cursor.read_u32());
  TEMBROOK_ASSIGN(map.height, cursor.read_u32());
  // The skip length depends on the byte length of the path decoded above, so an empty path skips
  // only 16 bytes.
  TEMBROOK_TRY(cursor.skip(16 + map.path.size()));
  return map;
}

Expected<ReplayPlayer, ReplayError> read_player(ReplayCursor& cursor) {
  ReplayPlayer player;
  player.name = cursor.read_utf16_string();
  TEMBROOK_ASSIGN(player.kind, cursor.read_u32());
  TEMBROOK_ASSIGN(player.team, cursor.read_u32());
  player.extra_text = cursor.read_utf8_string();
  TEMBROOK_ASSIGN(player.relic_id, cursor.read_u64());
  TEMBROOK_ASSIGN(player.rank, cursor.read_u32());
  TEMBROOK_TRY(cursor.skip(4));
  TEMBROOK_ASSIGN(player.cpu, cursor.read_u32());
  TEMBROOK_ASSIGN(player.hero, cursor.read_u32());
  TEMBROOK_TRY(cursor.skip(5));
  TEMBROOK_ASSIGN(player.primary_color, cursor.read_u8());
  TEMBROOK_ASSIGN(player.secondary_color, cursor.read_u8());
  TEMBROOK_ASSIGN(player.trim_color, cursor.read_u8());
  TEMBROOK_ASSIGN(player.accessory_color, cursor.read_u8());
  TEMBROOK_TRY(cursor.skip(1));
  player.skin_path = cursor.read_utf8_string();
  TEMBROOK_TRY(cursor.skip(4));
  player.skin_name = cursor.read_utf16_string();
  TEMBROOK_ASSIGN(player.id, cursor.read_u8());
  TEMBROOK_ASSIGN(const std::uint8_t flag, cursor.read_u8());
  // Only these two flag values carry two more bytes; any other flag ends the record.
  if (flag == 0x00 || flag == 0xFF) TEMBROOK_TRY(cursor.skip(2));
  return player;
}

// The position passed in is the one after the 28-byte header: a chunk starting at 100 reports 128.
ReplayError invalid_chunk(std::string_view tag, std::uint64_t position) {
  std::string message = "invalid chunk \"";
  message.append(tag);
  message.append("\" at position ");
  message.append(std::to_string(position));
  return ReplayError::invalid_data(std::move(message));
}

}  // namespace

Expected<Chunk, ReplayError> read_chunk(ReplayCursor& cursor) {
  // A tag that is not valid UTF-8 is left empty, so it matches no entry and the error shows empty
  // quotes.
  TEMBROOK_ASSIGN(const auto tag_bytes, cursor.read_span(8));
  std::string_view tag;
  if (is_valid_utf8(tag_bytes)) {
    tag = std::string_view(reinterpret_cast<const char*>(tag_bytes.data()), tag_bytes.size());
  }
  // This u32 must be present but its value is dropped.
  TEMBROOK_TRY(cursor.read_u32());
  TEMBROOK_ASSIGN(const std::uint32_t size, cursor.read_u32());
  // 8 + 4 + 4 + 12 = CHUNK_HEADER_SIZE, so the cursor now sits at the chunk's payload.
  TEMBROOK_TRY(cursor.skip(12));

  const std::optional<ChunkKind> kind = kind_of(tag);
  if (!kind) return unexpected(invalid_chunk(tag, cursor.position()));

  Chunk chunk;
  chunk.kind = *kind;
  switch (*kind) {
    // DataData stores its first payload u32; the kinds with a record, and FoldInfo, store the
    // header's size instead.
    case ChunkKind::DataData: {
      TEMBROOK_ASSIGN(chunk.value, cursor.read_u32());
      break;
    }
    case ChunkKind::DataBase: {
      TEMBROOK_ASSIGN(chunk.payload, read_settings(cursor));
      chunk.value = size;
      break;
    }
    case ChunkKind::DataSdsc: {
      TEMBROOK_ASSIGN(chunk.payload, read_map_info(cursor));
      chunk.value = size;
      break;
    }
    case ChunkKind::DataInfo: {
      TEMBROOK_ASSIGN(chunk.payload, read_player(cursor));
      chunk.value = size;
      break;
    }
    case ChunkKind::FoldInfo:
      chunk.value = size;
      break;
    case ChunkKind::Folder:
      chunk.value = 0;
      break;
  }
  // The payload readers move the cursor by their own fields, not by the header's size.
  return chunk;
}

}  // namespace tembrook
