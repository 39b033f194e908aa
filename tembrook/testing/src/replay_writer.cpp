#include "tembrook/testing/replay_writer.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tembrook::testing {

std::vector<std::uint16_t> utf16(std::string_view utf8) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    std::uint32_t cp = b;
    std::size_t width = 1;
    if (b >= 0xF0) {
      cp = b & 0x07u;
      width = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0Fu;
      width = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1Fu;
      width = 2;
    }
    for (std::size_t k = 1; k < width && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3Fu);
    }
    i += width;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return units;
}

Bytes& Bytes::u8(std::uint8_t v) {
  data_.push_back(v);
  return *this;
}

Bytes& Bytes::u16(std::uint16_t v) {
  data_.push_back(static_cast<std::uint8_t>(v));
  data_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}

Bytes& Bytes::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Bytes& Bytes::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Bytes& Bytes::zeros(std::size_t n) {
  data_.insert(data_.end(), n, 0);
  return *this;
}

Bytes& Bytes::raw(std::span<const std::uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes& Bytes::raw(std::string_view bytes) {
  for (const char c : bytes) data_.push_back(static_cast<std::uint8_t>(c));
  return *this;
}

Bytes& Bytes::u16_string(std::string_view utf8) { return u16_units(utf16(utf8)); }

Bytes& Bytes::u16_units(std::span<const std::uint16_t> units, std::optional<std::uint32_t> count) {
  u32(count.value_or(static_cast<std::uint32_t>(units.size())));
  for (const std::uint16_t unit : units) u16(unit);
  return *this;
}

Bytes& Bytes::u8_string(std::string_view bytes, std::optional<std::uint32_t> count) {
  u32(count.value_or(static_cast<std::uint32_t>(bytes.size())));
  return raw(bytes);
}

void Bytes::patch_u32(std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) data_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

Entry Entry::action(std::uint8_t type, std::uint8_t player, std::size_t size) {
  Entry entry;
  entry.data.assign(size < 4 ? 4 : size, 0);
  entry.data[1] = type;
  entry.data[3] = player;
  for (std::size_t i = 4; i < entry.data.size(); ++i) {
    entry.data[i] = static_cast<std::uint8_t>(i * 7 + type);
  }
  return entry;
}

ReplayWriter::ReplayWriter(const Header& header) {
  out_.u32(header.mod_version).u32(header.mod_chksum).u32(0);
  std::string magic = header.magic;
  magic.resize(8, ' ');
  out_.raw(magic);
  std::vector<std::uint16_t> units = header.date_units ? *header.date_units : utf16(header.date);
  units.resize(19, 0);
  for (const std::uint16_t unit : units) out_.u16(unit);
  out_.zeros(26 + 12 + 24);
}

std::size_t ReplayWriter::begin_chunk(std::string_view tag) {
  std::string padded(tag);
  padded.resize(8, ' ');
  out_.raw(padded).u32(1);
  const std::size_t size_at = out_.size();
  out_.u32(0).zeros(12);
  return size_at;
}

void ReplayWriter::end_chunk(std::size_t size_at, std::optional<std::uint32_t> size) {
  const std::size_t payload = out_.size() - (size_at + 16);
  out_.patch_u32(size_at, size.value_or(static_cast<std::uint32_t>(payload)));
}

ReplayWriter& ReplayWriter::chunk_header(std::string_view tag, std::uint32_t size) {
  const std::size_t at = begin_chunk(tag);
  out_.patch_u32(at, size);
  return *this;
}

ReplayWriter& ReplayWriter::settings(const Settings& settings, std::optional<std::uint32_t> size) {
  const std::size_t at = begin_chunk("DATABASE");
  out_.zeros(12).u32(static_cast<std::uint32_t>(settings.options.size()));
  for (const Option& option : settings.options) {
    std::string tag = option.tag;
    tag.resize(4, ' ');
    out_.u32(option.value).raw(tag);
  }
  out_.u8(0).u16_string(settings.name).zeros(4);
  out_.u32(static_cast<std::uint32_t>(settings.ids.size()));
  for (const std::uint32_t id : settings.ids) out_.u32(id);
  out_.zeros(12);
  end_chunk(at, size);
  return *this;
}

ReplayWriter& ReplayWriter::data(std::uint32_t value, std::optional<std::uint32_t> size) {
  const std::size_t at = begin_chunk("DATADATA");
  out_.u32(value);
  end_chunk(at, size);
  return *this;
}

ReplayWriter& ReplayWriter::map(const Map& map, std::optional<std::uint32_t> size) {
  const std::size_t at = begin_chunk("DATASDSC");
  out_.zeros(4).u16_string(map.date).zeros(8).u8_string(map.path);
  out_.u16_string(map.name).u16_string(map.abbrname).u16_string(map.description);
  out_.u32(map.maxplayers).u32(map.width).u32(map.height);
  out_.zeros(16 + map.path.size());
  end_chunk(at, size);
  return *this;
}

ReplayWriter& ReplayWriter::slot(const Slot& slot, std::optional<std::uint32_t> size) {
  const std::size_t at = begin_chunk("DATAINFO");
  out_.u16_string(slot.name).u32(slot.kind).u32(slot.team).u8_string(slot.extra_text);
  out_.u64(slot.relic_id).u32(slot.rank).zeros(4).u32(slot.cpu).u32(slot.hero).zeros(5);
  out_.u8(slot.primary_color).u8(slot.secondary_color).u8(slot.trim_color);
  out_.u8(slot.accessory_color).zeros(1);
  out_.u8_string(slot.skin_path).zeros(4).u16_string(slot.skin_name);
  out_.u8(slot.id).u8(slot.flag);
  if (slot.flag == 0x00 || slot.flag == 0xFF) out_.zeros(2);
  end_chunk(at, size);
  return *this;
}

ReplayWriter& ReplayWriter::folder(std::string_view tag) { return chunk_header(tag, 0); }

ReplayWriter& ReplayWriter::fold_info(std::uint32_t size) { return chunk_header("FOLDINFO", size); }

ReplayWriter& ReplayWriter::open_fold_info() {
  fold_info_size_at_ = begin_chunk("FOLDINFO");
  return *this;
}

ReplayWriter& ReplayWriter::close_fold_info() {
  if (!fold_info_size_at_) throw std::logic_error("close_fold_info without open_fold_info");
  end_chunk(*fold_info_size_at_, std::nullopt);
  fold_info_size_at_.reset();
  return *this;
}

ReplayWriter& ReplayWriter::preamble(std::uint32_t ticks) {
  folder("FOLDPOST");
  data(ticks);
  out_.zeros(36);
  return *this;
}

ReplayWriter& ReplayWriter::record_header(std::uint32_t type, std::uint32_t word) {
  out_.u32(type).u32(word);
  return *this;
}

ReplayWriter& ReplayWriter::actions(std::uint32_t tick, const std::vector<Bundle>& bundles) {
  record_header(0);
  out_.u8(0).u32(tick).zeros(8).u32(static_cast<std::uint32_t>(bundles.size()));
  for (const Bundle& bundle : bundles) {
    std::uint32_t size = 0;
    for (const Entry& entry : bundle.entries) {
      size += entry.length.value_or(static_cast<std::uint8_t>(entry.data.size() + 2));
    }
    out_.zeros(8).u32(bundle.size.value_or(size));
    for (const Entry& entry : bundle.entries) {
      out_.u8(entry.lead);
      out_.u8(entry.length.value_or(static_cast<std::uint8_t>(entry.data.size() + 2)));
      out_.raw(entry.data);
    }
    out_.u8(0);
  }
  return *this;
}

ReplayWriter& ReplayWriter::chat(const Chat& chat) {
  record_header(1);
  out_.zeros(8).u16_string(chat.sender).u8(chat.player_id).zeros(3);
  out_.u32(chat.first).u32(chat.second).u16_string(chat.body);
  return *this;
}

ReplayWriter& ReplayWriter::raw(std::span<const std::uint8_t> bytes) {
  out_.raw(bytes);
  return *this;
}

void ReplayWriter::write_file(const std::filesystem::path& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out_.data().data()),
             static_cast<std::streamsize>(out_.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::uint8_t player_byte_for_sim_id(std::uint64_t sim_id) {
  return static_cast<std::uint8_t>((sim_id - 1000 - 24) & 0xFF);
}

ReplayWriter realistic_match(const MatchPlan& match) {
  const std::uint32_t ticks =
      match.ticks != 0 ? match.ticks : static_cast<std::uint32_t>(8 * match.action_records + 8);
  ReplayWriter writer(match.header);
  writer.preamble(ticks).open_fold_info();
  writer.settings(match.settings);
  Map map;
  map.date = match.header.date;
  map.path = "DATA:maps\\pvp\\" + match.map_name;
  map.name = match.map_name;
  map.abbrname = match.map_name.substr(0, 8);
  map.description = "A map for " + std::to_string(match.players.size()) + " players";
  map.maxplayers = static_cast<std::uint32_t>(match.players.size());
  writer.map(map);
  std::uint8_t slot_id = 0;
  for (const MatchPlayer& player : match.players) {
    Slot slot;
    slot.name = player.name;
    slot.kind = 1;
    slot.team = player.team;
    slot.relic_id = player.relic_id;
    slot.rank = 3;
    slot.hero = player.hero;
    slot.primary_color = slot_id;
    slot.skin_path = "art\\army_painter\\default";
    slot.skin_name = player.name + "'s colours";
    slot.id = slot_id++;
    slot.flag = slot_id % 2 == 0 ? 0xFF : 0x01;
    writer.slot(slot);
  }
  for (std::size_t i = 0; i < match.observer_slots; ++i) {
    Slot slot;
    slot.name = "Observer " + std::to_string(i + 1);
    slot.kind = 2;
    slot.id = slot_id++;
    writer.slot(slot);
  }
  writer.close_fold_info();

  const std::size_t player_count = match.players.empty() ? 1 : match.players.size();
  std::size_t type_index = 0;
  for (std::size_t r = 0; r < match.action_records; ++r) {
    Bundle bundle;
    for (std::size_t e = 0; e < match.entries_per_record; ++e) {
      const std::uint8_t player =
          match.players.empty()
              ? 0
              : player_byte_for_sim_id(match.players[(r + e) % player_count].sim_id);
      const std::uint8_t type = MATCH_ACTION_TYPES[type_index++ % std::size(MATCH_ACTION_TYPES)];
      Entry entry = Entry::action(type, player, match.entry_bytes);
      entry.data[0] = static_cast<std::uint8_t>(r);
      bundle.entries.push_back(std::move(entry));
    }
    writer.actions(static_cast<std::uint32_t>(8 * (r + 1)), {bundle});
    if (match.chat_every != 0 && !match.players.empty() && (r + 1) % match.chat_every == 0) {
      const MatchPlayer& sender = match.players[(r / match.chat_every) % player_count];
      const bool to_team = (r / match.chat_every) % 3 == 1;
      writer.chat({sender.name, player_byte_for_sim_id(sender.sim_id), 0, to_team ? 1u : 0u,
                   "message " + std::to_string(r / match.chat_every + 1)});
    }
  }
  return writer;
}

}  // namespace tembrook::testing
