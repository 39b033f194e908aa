// The game's log: reading its kept lines and parsing them into log games.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/mod.hpp"
#include "core/player_info.hpp"

namespace kestrow::core::logfile {

struct LogGame {
  std::uint64_t id = 0;
  std::string map;
  std::uint64_t frames = 0;
  std::vector<player_info::LogPlayer> players;
  bool aborted = false;
  bool completed = false;
};

struct Logfile {
  std::vector<std::string> lines;
  std::vector<LogGame> games;
  std::uint64_t profile_steam_id = 0;
};

// Reads the log at `path` and replaces `logfile.lines` with its kept lines.
Result<> read_logfile(Logfile& logfile, const std::filesystem::path& path);

// Parses `logfile.lines` into `logfile.games` (appending) and sets
// `profile_steam_id`. Fails with LogfileParse at the first bad line.
Result<> parse_logfile(Logfile& logfile);

// True when one of the ten filter texts occurs in the line.
bool is_kept_line(std::string_view line);

}  // namespace kestrow::core::logfile
