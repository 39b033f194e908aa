// Writes the game's files of one match under a Documents folder, for the
// window test: the log (Logfiles/warnings.txt) and the replay
// (Playback/temp.rec). Prints what the match table must show for it as one
// JSON object on stdout.
//
//   make_game_files <documents> [--replay-only] [--3v3] [--match-id N] [--actions N]
//
// With --replay-only only the replay is (re)written: the change the program
// reacts to. --3v3 writes a league 3v3 instead of the 1v1: six players on a
// map whose name has 24 characters, named as league players are (a name of
// 31 characters, a clan tag with spaces and four of 15 or 16). --actions N gives the
// match about N actions that the game record keeps (30,000 make a "new-game"
// payload of about 9 MB); --match-id the id the log reports.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "watch_fixture.hpp"

namespace {

// The match as the table must show it: "mm:ss" of ticks at ten to the second.
std::string duration_text(std::uint32_t ticks) {
  const std::uint32_t seconds = ticks / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
  return text;
}

struct Options {
  std::filesystem::path documents;
  bool replay_only = false;
  bool three_vs_three = false;
  std::optional<std::uint64_t> match_id;
  std::optional<std::size_t> actions;
};

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Options> parse_options(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options options;
  options.documents = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--replay-only") {
      options.replay_only = true;
    } else if (arg == "--3v3") {
      options.three_vs_three = true;
    } else if (arg == "--match-id" && has_value) {
      options.match_id = number(argv[++i]);
      if (!options.match_id) return std::nullopt;
    } else if (arg == "--actions" && has_value) {
      options.actions = number(argv[++i]);
      if (!options.actions) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: make_game_files <documents> [--replay-only] [--3v3] [--match-id N] "
                 "[--actions N]\n");
    return 2;
  }
  try {
    namespace kt = kestrow::testing;
    tembrook::testing::MatchPlan match;
    match.header.date = "2024-03-09 18:42";
    match.ticks = 6050;
    kt::MatchLog log;
    log.match_id = 48151623;
    if (options->three_vs_three) {
      match.header.date = "2024-03-09 21:17";
      match.ticks = 21170;
      match.map_name = "6p_temple_of_the_emperor";
      match.players = {{"Commissar_Yarrick_of_Armageddon", 1170001, 1000, 0, 1},
                       {"ThaddeusTheTank", 1171112, 1001, 0, 4},
                       {"Librarian Aureus", 1172223, 1002, 0, 7},
                       {"[GK] Brother-Captain Stern", 1173334, 1003, 1, 10},
                       {"Farseer Idranael", 1174445, 1004, 1, 13},
                       {"Tyranid_HiveMind", 1175556, 1005, 1, 16}};
      log.match_id = 48151624;
      log.results = {"PS_WON", "PS_WON", "PS_WON", "PS_KILLED", "PS_KILLED", "PS_KILLED"};
    } else {
      match.map_name = "2p_angel_forest";
      match.players = {{"Brother Tarkus", 1001001, 1000, 0, 1},
                       {"Warboss Grukk", 2002002, 1001, 1, 2}};
      log.results = {"PS_WON", "PS_KILLED"};
    }
    if (options->match_id) log.match_id = *options->match_id;
    if (options->actions) {
      // Half the entries of a realistic match are of kept types.
      match.action_records = *options->actions * 2 / match.entries_per_record;
      match.chat_every = 100;
    }

    const auto files = kt::GameFiles::under(options->documents);
    if (options->replay_only)
      files.write_replay(match);
    else
      files.write(match, log);

    nlohmann::json expected;
    expected["id"] = std::to_string(log.match_id);
    expected["players"] = nlohmann::json::array();
    expected["teams"] = nlohmann::json::array();
    for (const auto& p : match.players) {
      expected["players"].push_back(p.name);
      expected["teams"].push_back(p.team);
    }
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
