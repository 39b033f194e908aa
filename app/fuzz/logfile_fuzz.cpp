// libFuzzer target: any bytes as a game log, through the line filter and the
// parser. Each input must give lines and games or a parse error, never a
// crash or a hang. The whole-text line search is also checked against the
// line-by-line filter, and the decoded lines against the UTF-8 rules.
//
// parse_logfile compiles its ten patterns on every call, which costs far more
// than parsing a log of a few KB; paying it for every input kept the fuzzer at
// a few hundred inputs a second. Inputs are therefore parsed with one list
// compiled at start-up, through the same parse that parse_logfile runs, and
// one input in 256 (chosen by its bytes, so that a crash reproduces) also goes
// through parse_logfile itself, whose result must be the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/logfile.hpp"
#include "support/logfile_reference.hpp"

namespace {

using namespace kestrow::core::logfile;
using kestrow::testing::reference_kept_lines;

void check(bool ok) {
  if (!ok) std::abort();
}

const std::vector<std::unique_ptr<re2::RE2>>& patterns() {
  static const auto compiled = compile_patterns();
  return compiled;
}

bool same_players(const std::vector<kestrow::core::player_info::LogPlayer>& a,
                  const std::vector<kestrow::core::player_info::LogPlayer>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.sim_id == y.sim_id && x.race_id == y.race_id && x.team_id == y.team_id &&
           x.relic_id == y.relic_id && x.steam_id == y.steam_id && x.slot == y.slot &&
           x.status == y.status;
  });
}

// Games equal field by field. Where several header entries pass a lookup the
// log does not say which one is taken, but the parse picks the same one for
// the same lines every time, so two parses of one log agree exactly.
bool same_games(const std::vector<LogGame>& a, const std::vector<LogGame>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.id == y.id && x.map == y.map && x.frames == y.frames && x.aborted == y.aborted &&
           x.completed == y.completed && same_players(x.players, y.players);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Logfile logfile;
  logfile.lines = kept_lines(bytes);
  check(logfile.lines == reference_kept_lines(bytes));

  // The same bytes read in pieces through a small buffer.
  std::size_t offset = 0;
  const auto pieces = read_kept_lines(
      [&](char* buffer,
          std::size_t room) -> tembrook::Expected<std::size_t, kestrow::core::IoError> {
        std::size_t n = std::min(room, bytes.size() - offset);
        if (n > 1) n = 1 + (offset * 31 + n) % n;  // uneven piece sizes
        std::memcpy(buffer, bytes.data() + offset, n);
        offset += n;
        return n;
      },
      64);
  check(pieces && *pieces == logfile.lines);

  for (const auto& line : logfile.lines) {
    check(line.find('\n') == std::string::npos);
    std::string again;
    append_utf8_lossy(again, line);
    check(again == line);  // valid UTF-8 decodes to itself
  }

  if (logfile.lines.empty()) return 0;
  const auto parsed = parse_logfile_with(logfile, patterns());
  if (!parsed) check(parsed.error().kind == kestrow::core::AppError::Kind::LogfileParse);

  if (std::hash<std::string_view>{}(bytes) % 256 != 0) return 0;
  Logfile again;
  again.lines = logfile.lines;
  const auto full = parse_logfile(again);
  check(full.has_value() == parsed.has_value());
  if (!full) check(full.error() == parsed.error());
  check(again.profile_steam_id == logfile.profile_steam_id);
  check(same_games(again.games, logfile.games));
  return 0;
}
