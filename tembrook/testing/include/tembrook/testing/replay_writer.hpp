// Test-side writer of replay files: composes the header, the chunks and the
// tick records byte by byte, so that each fixture reads as the case it shows.
//
//   auto bytes = ReplayWriter({.date = "2023-01-05 21:17"})
//                    .preamble(9000)
//                    .open_fold_info()
//                    .settings({.options = {{"KTPV", 2}}, .name = "Match"})
//                    .slot({.name = "Alice", .relic_id = 42})
//                    .close_fold_info()
//                    .chat({.sender = "Alice", .player_id = 0, .body = "gl hf"})
//                    .actions(10, {Bundle{{Entry::action(3, 0)}}})
//                    .build();
//
// Every chunk's header size defaults to the length of its payload; tests that
// need another value pass it explicitly. Nothing here validates: the writer is
// also used to write broken files on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tembrook::testing {

// UTF-16 code units of a UTF-8 text (the fixture's own texts are valid UTF-8).
std::vector<std::uint16_t> utf16(std::string_view utf8);

// Little-endian byte composer.
class Bytes {
 public:
  Bytes& u8(std::uint8_t v);
  Bytes& u16(std::uint16_t v);
  Bytes& u32(std::uint32_t v);
  Bytes& u64(std::uint64_t v);
  Bytes& zeros(std::size_t n);
  Bytes& raw(std::span<const std::uint8_t> bytes);
  Bytes& raw(std::string_view bytes);
  // The U16 string form: a u32 unit count, then the units. `count` overrides
  // the count written (to state more units than follow).
  Bytes& u16_string(std::string_view utf8);
  Bytes& u16_units(std::span<const std::uint16_t> units,
                   std::optional<std::uint32_t> count = std::nullopt);
  // The U8 string form: a u32 byte count, then the bytes as given.
  Bytes& u8_string(std::string_view bytes, std::optional<std::uint32_t> count = std::nullopt);

  void patch_u32(std::size_t at, std::uint32_t v);
  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_{};
};

struct Header {
  std::uint32_t mod_version = 1;
  std::uint32_t mod_chksum = 0x0BADF00D;
  // ASCII date text; ignored when `date_units` is set.
  std::string date = "2023-01-05 21:17";
  // Up to 19 raw UTF-16 units for the date field (padded with zero units).
  std::optional<std::vector<std::uint16_t>> date_units{};
  std::string magic = "DOW2_REC";
};

struct Option {
  std::string tag{};  // 4 bytes, e.g. "KTPV", "TSSR", "COLS"
  std::uint32_t value = 0;
};

// Payload of a "DATABASE" chunk.
struct Settings {
  std::vector<Option> options{};
  std::string name{};
  std::vector<std::uint32_t> ids{};
};

// Payload of a "DATASDSC" chunk. `path` is written as U8 string bytes as
// given (so it may be invalid UTF-8); the trailing skip follows its length.
struct Map {
  std::string date{};
  std::string path{};
  std::string name{};
  std::string abbrname{};
  std::string description{};
  std::uint32_t maxplayers = 2;
  std::uint32_t width = 512;
  std::uint32_t height = 512;
};

// Payload of a "DATAINFO" chunk.
struct Slot {
  std::string name{};
  std::uint32_t kind = 1;
  std::uint32_t team = 0;
  std::string extra_text{};
  std::uint64_t relic_id = 0;
  std::uint32_t rank = 0;
  std::uint32_t cpu = 0;
  std::uint32_t hero = 0;
  std::uint8_t primary_color = 0;
  std::uint8_t secondary_color = 0;
  std::uint8_t trim_color = 0;
  std::uint8_t accessory_color = 0;
  std::string skin_path{};
  std::string skin_name{};
  std::uint8_t id = 0;
  std::uint8_t flag = 0x01;  // 0x00 and 0xFF are followed by 2 more bytes
};

// One entry of a bundle. Its length byte is data size + 2 (modulo 256) unless
// `length` overrides it.
struct Entry {
  std::vector<std::uint8_t> data{};
  std::optional<std::uint8_t> length{};
  std::uint8_t lead = 0;  // the entry's first byte, not interpreted

  // Data bytes {0, type, 0, player, filler...}, `size` bytes in all (at least 4).
  static Entry action(std::uint8_t type, std::uint8_t player, std::size_t size = 8);
};

// A bundle of entries. Its entry size defaults to the sum of the entries'
// length bytes (the count the reader walks down), unless `size` overrides it.
struct Bundle {
  std::vector<Entry> entries{};
  std::optional<std::uint32_t> size{};
};

struct Chat {
  std::string sender{};
  std::uint8_t player_id = 0;
  std::uint32_t first = 0;   // with second == 1: 1 gives "observers", else "team"
  std::uint32_t second = 0;  // anything but 1 gives "all"
  std::string body{};
};

class ReplayWriter {
 public:
  explicit ReplayWriter(const Header& header = {});

  // Chunks. `size` overrides the header's size field.
  ReplayWriter& chunk_header(std::string_view tag, std::uint32_t size = 0);
  ReplayWriter& settings(const Settings& settings, std::optional<std::uint32_t> size = {});
  ReplayWriter& data(std::uint32_t value, std::optional<std::uint32_t> size = {});
  ReplayWriter& map(const Map& map, std::optional<std::uint32_t> size = {});
  ReplayWriter& slot(const Slot& slot, std::optional<std::uint32_t> size = {});
  ReplayWriter& folder(std::string_view tag = "FOLDPOST");
  ReplayWriter& fold_info(std::uint32_t size);
  // A "FOLDINFO" whose size is set by close_fold_info() to the bytes written
  // in between.
  ReplayWriter& open_fold_info();
  ReplayWriter& close_fold_info();
  // The two chunks read before the chunk loop ("FOLDPOST", then "DATADATA"
  // with `ticks`) and the 36 bytes skipped after them.
  ReplayWriter& preamble(std::uint32_t ticks = 0);

  // Tick records.
  ReplayWriter& actions(std::uint32_t tick, const std::vector<Bundle>& bundles);
  ReplayWriter& chat(const Chat& chat);
  ReplayWriter& record_header(std::uint32_t type, std::uint32_t word = 0);

  // Anything else, byte by byte.
  ReplayWriter& raw(std::span<const std::uint8_t> bytes);
  Bytes& bytes() { return out_; }
  std::size_t size() const { return out_.size(); }

  std::vector<std::uint8_t> build() const { return out_.data(); }
  void write_file(const std::filesystem::path& path) const;

 private:
  std::size_t begin_chunk(std::string_view tag);
  void end_chunk(std::size_t size_at, std::optional<std::uint32_t> size);

  Bytes out_;
  std::optional<std::size_t> fold_info_size_at_{};
};

// A realistic match: a few player slots, settings, a map, then action records
// of mixed kept and dropped types with chat lines in between.
struct MatchPlayer {
  std::string name{};
  std::uint64_t relic_id = 0;
  // The log's sim id of the player; the player byte (data byte 3) of its
  // actions and its chat id are player_byte_for_sim_id(sim_id).
  std::uint64_t sim_id = 1000;
  std::uint32_t team = 0;
  std::uint32_t hero = 0;
};

struct MatchPlan {
  Header header;
  std::uint32_t ticks = 0;                        // 0: 8 ticks per action record
  std::string map_name = "2p_calderis_refinery";  // path "DATA:maps\pvp\<name>"
  Settings settings{{{"KTPV", 2}, {"TSSR", 1}, {"COLS", 0}}, "Quorvane test match", {0x1576EB00}};
  std::vector<MatchPlayer> players{{"Alice", 1001001, 1000, 0, 1}, {"Bob", 2002002, 1001, 1, 2}};
  std::size_t observer_slots = 0;  // extra slots of kind 2
  std::size_t action_records = 200;
  std::size_t entries_per_record = 3;
  std::size_t entry_bytes = 16;  // data bytes per entry (4..255)
  std::size_t chat_every = 50;   // one chat line after every N action records; 0: none
};

// The player byte whose sim id ((b + 24) mod 256) + 1000 equals `sim_id`
// (for sim ids 1000 to 1255).
std::uint8_t player_byte_for_sim_id(std::uint64_t sim_id);

// Action types the cycle of a realistic match uses: kept ones (3, 5, 15, 50,
// 78) alternate with dropped ones.
inline constexpr std::uint8_t MATCH_ACTION_TYPES[] = {3, 4, 5, 1, 15, 40, 50, 2, 78, 9};

ReplayWriter realistic_match(const MatchPlan& match = {});

}  // namespace tembrook::testing
