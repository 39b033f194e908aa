// The game's log: reading its kept lines and parsing them into log games.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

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

// The ten filter texts: a line is kept when it contains one of them.
inline constexpr std::array<std::string_view, 10> LINE_FILTER_TEXTS = {
    "Beginning mission",
    "Ending mission",
    "GAME -- Frame",
    "ReportSimStats",
    "ReportMatchStatsForPVP - SimID",
    "PlayerInfo",
    "Match Started",
    "MOD -- Game Over at frame",
    "LoadArbitrator::UpdateLoadProgress - info",
    "Found profile",
};

// The ten line patterns as the log format defines them. \d stands for any
// Unicode decimal digit and \D for any other character; to_re2_syntax()
// rewrites them for RE2, whose \d is ASCII only.
inline constexpr std::array<std::string_view, 10> LINE_PATTERN_TEXTS = {
    R"(Match Started - \[\d+:(.+) /steam/(\d+)\], slot =\D+(\d))",
    R"(Beginning mission (.+) \((\d) Humans, (\d) Computers\))",
    R"(GAME -- Frame)",
    R"(SimID:(\d+), raceID:(\d+), teamID:(\d+), uid:\d+:(\d+), result:\d{1}:(.+))",
    R"(SimID:(\d+), raceID:(\d+), teamID:(\d+), uid:\[\d+:(.+)\])",
    R"(ReportSimStats - storing simulation results for match \d:(\d+))",
    R"(Ending mission - '(\D+)')",
    R"(Game Over at frame (\d+))",
    R"(pid 0:(\d+), /steam/(\d+))",
    R"(Found profile: /steam/(\d+))",
};

// Rewrites the digit classes of a pattern text into RE2's Unicode classes:
// \d -> \p{Nd}, \D -> \P{Nd}. Every other escape is kept as it is.
std::string to_re2_syntax(std::string_view pattern);

// Reads the log at `path` and replaces `logfile.lines` with its kept lines.
Result<> read_logfile(Logfile& logfile, const std::filesystem::path& path);

// Parses `logfile.lines` into `logfile.games` (appending) and sets
// `profile_steam_id`. Fails with LogfileParse at the first bad line. Compiles
// the ten line patterns afresh on every call, then parses as
// parse_logfile_with does.
Result<> parse_logfile(Logfile& logfile);

// The parse itself, with the line patterns already compiled (by
// compile_patterns): for a caller that parses many logs in a row and keeps
// one compiled list for all of them. It does not log "Parsing logfile".
Result<> parse_logfile_with(Logfile& logfile,
                            const std::vector<std::unique_ptr<re2::RE2>>& compiled);

// True when one of the ten filter texts occurs in the line.
bool is_kept_line(std::string_view line);

// The process-wide sets, built on first use (thread-safe) and never changed.
const re2::RE2::Set& LINE_FILTERS();
const re2::RE2::Set& LINE_PATTERNS();

// The ten line patterns compiled one by one; entry i is pattern i.
std::vector<std::unique_ptr<re2::RE2>> compile_patterns();

// The patterns that match `line`, in ascending index order, each with its
// capture groups (entry 0 is the whole match).
using LineMatch = std::pair<std::size_t, std::vector<std::string_view>>;
std::vector<LineMatch> match_line(std::string_view line,
                                  const std::vector<std::unique_ptr<re2::RE2>>& compiled);

// Decodes bytes as UTF-8, each maximal ill-formed subsequence becoming one
// U+FFFD, and appends the result to `out`. A BOM is not treated specially.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// A source of bytes read in pieces: reads up to `size` bytes into `buffer`,
// returns how many (0 at the end) or the error.
using ByteSource =
    std::function<tembrook::Expected<std::size_t, IoError>(char* buffer, std::size_t size)>;

// The kept lines of everything `source` yields, as kept_lines() gives them for
// the whole text. The bytes pass through a buffer of `buffer_size` bytes that
// grows only while one line does not fit in it.
tembrook::Expected<std::vector<std::string>, IoError> read_kept_lines(
    const ByteSource& source, std::size_t buffer_size = 1U << 18);

// The kept lines of a whole log file's bytes: the UTF-8 BOM at the start is
// removed, the text decoded as by append_utf8_lossy, split at line feeds, one
// trailing carriage return removed from each line, and the lines accepted by
// is_kept_line returned in file order.
std::vector<std::string> kept_lines(std::string_view file_bytes);

}  // namespace kestrow::core::logfile
