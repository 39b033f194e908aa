// Writes a few small replays into the folder given, as the fuzzer's seeds:
// a short realistic match and fixtures that reach each kind of chunk and
// record, the wrapping entry count and the string forms' edges.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tembrook/testing/replay_writer.hpp"

namespace fs = std::filesystem;
using namespace tembrook::testing;

int main(int argc, char** argv) {
  // Any argument count other than exactly one folder prints the usage line and exits with status
  // 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  // Each seed lands in the folder as "<name>.rec"; a second save under the same name writes to the
  // same path.
  const auto save = [&](const char* name, const ReplayWriter& writer) {
    writer.write_file(dir / (std::string(name) + ".rec"));
  };

  MatchPlan match;
  match.action_records = 24;
  match.entries_per_record = 2;
  match.entry_bytes = 12;
  match.chat_every = 6;
  match.observer_slots = 1;
  save("match", realistic_match(match));

  ReplayWriter chunks;
  chunks.preamble(9000).open_fold_info();
  // Through read_settings this gives 250 << 2 = 1000 victory points, "Standard" resources (TSSR
  // 0), "Fixed" locations (COLS 1), and the mode "Victory Point Control" from the listed id.
  chunks.settings({{{"KTPV", 2}, {"TSSR", 0}, {"COLS", 1}}, "settings", {0x1576EB00}});
  chunks.map({"2023-01-05", "DATA:maps\\pvp\\x", "X", "x", "d", 2, 256, 256});
  // A and B use the two flag values after which read_player skips two more bytes.
  chunks.slot({.name = "A", .relic_id = 1, .flag = 0x00});
  chunks.slot({.name = "B", .kind = 2, .flag = 0xFF});
  chunks.slot({.name = "C", .kind = 7});
  chunks.data(12000).folder("FOLDGPLY").close_fold_info();
  save("chunks", chunks);

  ReplayWriter ticks;
  ticks.preamble().fold_info(0);
  ticks.chat({"A", 0, 0, 0, "all"}).chat({"B", 1, 1, 1, "observers"}).chat({"C", 2, 0, 1, "team"});
  Entry wide;
  wide.data.assign(254, 3);
  wide.length = 0;
  // Tick 0 has no bundles; tick 10 has an empty bundle and one holding two entries.
  ticks.actions(0, {}).actions(10, {Bundle{}, Bundle{{Entry::action(3, 232), Entry{{0, 78}}}}});
  ticks.actions(20, {Bundle{{wide, Entry{{}, 2}}, 2}});
  save("ticks", ticks);

  ReplayWriter strings;
  strings.preamble().bytes().raw("DATAINFO").u32(1).u32(0).zeros(12);
  // A high surrogate followed by 'a' makes utf16_to_utf8 fail, so the player name reads as empty
  // while its units stay consumed.
  const std::uint16_t lone[] = {0xD800, 'a'};
  // The byte 0x28 after 0xC3 is outside 0x80..0xBF, so is_valid_utf8 rejects this text and
  // read_utf8_string returns it empty.
  strings.bytes().u16_units(lone).u32(1).u32(0).u8_string("\xC3\x28").u64(0);
  // read_utf16_string takes at most the units that remain, so this huge count reads only the one
  // unit after it.
  strings.bytes().u32(0xFFFFFFFF).u16('a');
  save("strings", strings);

  // A file with the preamble and no chunks or records.
  save("header_only", ReplayWriter().preamble());
  return 0;
}
