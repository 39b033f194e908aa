// Fixtures of the watcher's tests and benchmark: a game folder tree in a
// temporary folder, a match log that fits tembrook's realistic match, and
// small readers for what a cycle leaves behind.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "tembrook/testing/replay_writer.hpp"

namespace kestrow::testing {

namespace fs = std::filesystem;

// The file beside `path` that a whole write goes to first.
inline fs::path part_file_of(const fs::path& path) {
  return path.parent_path() / ("." + path.filename().string() + ".part");
}

// Gives `path` its whole new content in one step: written beside it, then
// renamed over it. A watcher sees the change only once the content is whole,
// however slowly the machine writes.
inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  const fs::path part = part_file_of(path);
  std::ofstream(part, std::ios::binary | std::ios::trunc) << text;
  fs::rename(part, path);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct MatchLog {
  std::uint64_t match_id = 123456;
  std::uint64_t frames = 4321;
  std::string ending = "Game over";
  // Results of the match's players, in order ("PS_WON", ...).
  std::vector<std::string> results{"PS_WON", "PS_KILLED"};
  // Games before the match, each a full copy with its own id (a long log).
  std::size_t earlier_games = 0;
  // Roughly this many bytes of lines that no filter keeps, spread through
  // the log.
  std::size_t noise_bytes = 0;
};

inline std::uint64_t steam_id_of(std::size_t index) { return 76561198000000001ULL + index; }

// The game's log for `match` (the players' relic ids, sim ids and teams) as
// the game writes it: profile, match header, mission start, frames, results,
// match id, game over, mission end.
inline std::string match_log_text(const tembrook::testing::MatchPlan& match, const MatchLog& log) {
  std::string out;
  const std::string noise_line =
      "12:00:00.00   GameObj::Update - some unrelated diagnostics of the running game\n";
  std::size_t noise_left = log.noise_bytes;
  auto noise = [&](std::size_t bytes) {
    while (bytes > 0 && noise_left > 0) {
      out += noise_line;
      bytes = bytes > noise_line.size() ? bytes - noise_line.size() : 0;
      noise_left = noise_left > noise_line.size() ? noise_left - noise_line.size() : 0;
    }
  };
  const std::size_t games = log.earlier_games + 1;
  const std::size_t share = log.noise_bytes / (games * 4 + 1);
  out += "12:00:00.00   Found profile: /steam/" + std::to_string(steam_id_of(0)) + "\r\n";
  noise(share);
  for (std::size_t g = 0; g < games; ++g) {
    const std::uint64_t id = log.match_id - (games - 1 - g);
    for (std::size_t i = 0; i < match.players.size(); ++i) {
      const auto& p = match.players[i];
      out += "12:00:01.00   Match Started - [1:" + p.name + " /steam/" +
             std::to_string(steam_id_of(i)) + "], slot =  " + std::to_string(i) +
             ", ranking = 1\r\n";
    }
    for (std::size_t i = 0; i < match.players.size(); ++i) {
      out += "12:00:02.00   LoadArbitrator::UpdateLoadProgress - info pid 0:" +
             std::to_string(match.players[i].relic_id) + ", /steam/" +
             std::to_string(steam_id_of(i)) + "\r\n";
    }
    out += "12:00:03.00   Beginning mission data:maps\\pvp\\" + match.map_name + " (" +
           std::to_string(match.players.size()) + " Humans, 0 Computers)\r\n";
    noise(share);
    for (int f = 0; f < 20; ++f)
      out += "12:00:04.00   GAME -- Frame " + std::to_string(f * 100) + " stats\r\n";
    noise(share);
    out += "12:30:00.00   MOD -- Game Over at frame " + std::to_string(log.frames) + "\r\n";
    for (std::size_t i = 0; i < match.players.size(); ++i) {
      const auto& p = match.players[i];
      const std::string result = i < log.results.size() ? log.results[i] : "PS_KILLED";
      out += "12:30:00.10   ReportMatchStatsForPVP - SimID:" + std::to_string(p.sim_id) +
             ", raceID:" + std::to_string(i + 1) + ", teamID:" + std::to_string(p.team) +
             ", uid:0:" + std::to_string(p.relic_id) + ", result:1:" + result + "\r\n";
    }
    out += "12:30:00.20   ReportSimStats - storing simulation results for match 1:" +
           std::to_string(id) + "\r\n";
    out += "12:30:01.00   Ending mission - '" + log.ending + "'\r\n";
    noise(share);
  }
  noise(log.noise_bytes);
  return out;
}

// The game's folder tree under a Documents folder.
struct GameFiles {
  fs::path replay;   // .../Playback/temp.rec
  fs::path logfile;  // .../Logfiles/warnings.txt

  static GameFiles under(const fs::path& documents) {
    const fs::path game = documents / "My Games" / "Dawn of War II - Retribution";
    return {game / "Playback" / "temp.rec", game / "Logfiles" / "warnings.txt"};
  }
  fs::path copy_of(std::uint64_t id, const std::string& map_name) const {
    return replay.parent_path() / (std::to_string(id) + "_" + map_name + ".rec");
  }
  void write(const tembrook::testing::MatchPlan& match, const MatchLog& log) const {
    write_file(logfile, match_log_text(match, log));
    write_replay(match);
  }
  // The replay as one whole change (see write_file).
  void write_replay(const tembrook::testing::MatchPlan& match) const {
    fs::create_directories(replay.parent_path());
    const fs::path part = part_file_of(replay);
    tembrook::testing::realistic_match(match).write_file(part);
    fs::rename(part, replay);
  }
};

}  // namespace kestrow::testing
