// Writes the game's files of one match under a Documents folder, for the
// window test: the log (Logfiles/warnings.txt) and the replay
// (Playback/temp.rec). Prints what the match table must show for it as one
// JSON object on stdout.
//
//   make_game_files <documents> [--replay-only]
//
// With --replay-only only the replay is (re)written: the change the program
// reacts to.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "watch_fixture.hpp"

namespace {

// The match as the table must show it: "mm:ss" of ticks at ten to the second.
std::string duration_text(std::uint32_t ticks) {
  const std::uint32_t seconds = ticks / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--replay-only")) {
    std::fprintf(stderr, "usage: make_game_files <documents> [--replay-only]\n");
    return 2;
  }
  try {
    namespace kt = kestrow::testing;
    tembrook::testing::MatchPlan match;
    match.header.date = "2024-03-09 18:42";
    match.ticks = 6050;
    match.map_name = "2p_angel_forest";
    match.players = {{"Brother Tarkus", 1001001, 1000, 0, 1},
                     {"Warboss Grukk", 2002002, 1001, 1, 2}};
    kt::MatchLog log;
    log.match_id = 48151623;
    log.results = {"PS_WON", "PS_KILLED"};

    const auto files = kt::GameFiles::under(argv[1]);
    if (argc == 3)
      files.write_replay(match);
    else
      files.write(match, log);

    nlohmann::json expected;
    expected["id"] = std::to_string(log.match_id);
    expected["players"] = nlohmann::json::array();
    for (const auto& p : match.players) expected["players"].push_back(p.name);
    expected["map"] = match.map_name;
    expected["duration"] = duration_text(match.ticks);
    expected["date"] = match.header.date;
    expected["replay"] = files.replay.string();
    expected["copy"] = files.copy_of(log.match_id, match.map_name).string();
    std::printf("%s\n", expected.dump().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_game_files: %s\n", e.what());
    return 1;
  }
}
