// Reading and parsing a large game log, measured against grep.
//
// A synthetic log of about 50 MB (mostly engine lines that no filter keeps,
// with a few hundred games' worth of kept lines spread through it) is written
// once to a temporary file. Two benchmarks run over it:
//   ReadParse: read_logfile + parse_logfile, as one game cycle does;
//   GrepF:     `LC_ALL=C grep -F` with the ten filter texts, run as a child
//              process, its output read through a pipe (grep stops early
//              when its output is /dev/null, so it is not sent there).
// At the end the ratio ReadParse / GrepF is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

#include "core/logfile.hpp"

namespace {

namespace fs = std::filesystem;
using kestrow::core::logfile::Logfile;

// 50 MiB. Split over 300 games this gives per_game = 174762 bytes of text between consecutive game
// blocks.
constexpr std::size_t kTargetBytes = 50u << 20;
constexpr int kGames = 300;

// Produces "HH:MM:SS.cc" and two spaces from four draws of `rng`. The values are random, not
// increasing along the log.
std::string timestamp(std::mt19937& rng) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%02u  ", static_cast<unsigned>(rng() % 24),
                static_cast<unsigned>(rng() % 60), static_cast<unsigned>(rng() % 60),
                static_cast<unsigned>(rng() % 100));
  return buf;
}

// Each form has one %s and then one %u, matching the word and number passed below. The result has
// no line ending; the caller appends "\r\n".
std::string engine_line(std::mt19937& rng) {
  static const char* const kForms[] = {
      "MOD -- Loading squad blueprint sbps/race_%s/troops/unit_%u",
      "GAME -- SimFrame %u took %u ms",
      "FILESYSTEM -- could not open file 'art/ebps/races/%s/textures/detail_%u.rgt'",
      "SND -- Bank loaded: sfx_weapons_%s_%u",
      "RENDER -- Shader cache miss for material %s_%u, compiling",
      "PHYSICS -- Broadphase rebuild: %s %u bodies",
      "NET -- Peer %s latency %u ms, packets resent 0",
      "AI -- Squad %s assigned to capture point %u",
      "UI -- Screen %s opened in %u ms",
      "MEM -- Pool %s grew to %u KB",
      "GAME -- Player %s issued command %u",
      "SPOOGE -- Entity %s spawned with id %u",
  };
  static const char* const kWords[] = {"marine", "ork",   "eldar",      "tyranid", "chaos",
                                       "guard",  "scout", "terminator", "warboss", "farseer"};
  char buf[256];
  const char* form = kForms[rng() % std::size(kForms)];
  std::snprintf(buf, sizeof buf, form, kWords[rng() % std::size(kWords)],
                static_cast<unsigned>(rng() % 100000));
  return timestamp(rng) + buf;
}

// A game has 2 + game % 5 players; for example, game 7 has 4. Steam ids add game * 8 + p with p
// below 8, so no two games share an id.
std::string game_lines(std::mt19937& rng, int game) {
  std::string out;
  auto line = [&](const std::string& text) { out += timestamp(rng) + text + "\r\n"; };
  const int players = 2 + game % 5;
  for (int p = 0; p < players; ++p) {
    const std::string steam =
        std::to_string(76561198000000000ULL + static_cast<unsigned>(game * 8 + p));
    line("GAME -- Match Started - [" + std::to_string(1000 + p) + ":Player " + std::to_string(p) +
         " /steam/" + steam + "], slot =  " + std::to_string(p));
    line("LoadArbitrator::UpdateLoadProgress - info pid 0:" + std::to_string(3000 + game * 8 + p) +
         ", /steam/" + steam);
  }
  line("GAME -- Beginning mission DATA:maps\\pvp\\6p_estate (" + std::to_string(players) +
       " Humans, 0 Computers)");
  for (int f = 0; f < 5; ++f) line("GAME -- Frame " + std::to_string(f * 1000));
  for (int p = 0; p < players; ++p) {
    // Even players get PS_WON and odd players PS_KILLED. raceID cycles 0..3 and teamID alternates
    // 0 and 1.
    line("GAME -- ReportMatchStatsForPVP - SimID:" + std::to_string(1000 + p) +
         ", raceID:" + std::to_string(p % 4) + ", teamID:" + std::to_string(p % 2) + ", uid:5:" +
         std::to_string(3000 + game * 8 + p) + ", result:0:" + (p % 2 ? "PS_KILLED" : "PS_WON"));
  }
  line("GAME -- ReportSimStats - storing simulation results for match 1:" +
       std::to_string(100000 + game));
  line("MOD -- Game Over at frame " + std::to_string(20000 + game));
  line("GAME -- Ending mission - 'Game over'");
  return out;
}

// A function-local static, so the file is generated and written once per process. The process id
// in its name keeps concurrent runs apart.
const fs::path& log_path() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() /
                 ("kestrow-logfile-bench-" + std::to_string(::getpid()) + ".txt");
    // A fixed seed makes the file's contents the same on every run.
    std::mt19937 rng(12345);
    // The text opens with a UTF-8 byte order mark and a profile line before any engine lines.
    std::string text =
        "\xEF\xBB\xBF" + timestamp(rng) + "Found profile: /steam/76561198000000001\r\n";
    const std::size_t per_game = kTargetBytes / kGames;
    for (int g = 0; g < kGames; ++g) {
      // Engine lines are added until the text reaches the next multiple of per_game. For game 0
      // that is 174762 bytes, after which the game's lines follow. This spreads the games evenly,
      // and the file ends slightly past kTargetBytes.
      const std::size_t until = per_game * static_cast<std::size_t>(g + 1);
      while (text.size() < until) text += engine_line(rng) + "\r\n";
      text += game_lines(rng, g);
    }
    // Binary mode writes the "\r\n" endings unchanged; the temporary stream is closed at the end
    // of the statement.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }();
  return path;
}

// A fresh Logfile in each iteration keeps state from carrying over. The reported kept_lines comes
// from the last iteration.
void ReadParse(benchmark::State& state) {
  const fs::path& path = log_path();
  std::size_t lines = 0;
  for (auto _ : state) {
    Logfile logfile;
    if (!kestrow::core::logfile::read_logfile(logfile, path) ||
        !kestrow::core::logfile::parse_logfile(logfile)) {
      state.SkipWithError("read or parse failed");
      return;
    }
    lines = logfile.lines.size();
    // Keeps the parse result observable so the work cannot be dropped.
    benchmark::DoNotOptimize(logfile.games.data());
  }
  state.counters["kept_lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

void GrepF(benchmark::State& state) {
  const fs::path& path = log_path();
  // LC_ALL=C makes grep match bytes without locale decoding, and -F treats each filter text as a
  // fixed string.
  std::string command = "LC_ALL=C grep -F";
  for (const auto text : kestrow::core::logfile::LINE_FILTER_TEXTS)
    command += " -e '" + std::string(text) + "'";
  command += " '" + path.string() + "'";
  std::size_t lines = 0;
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("popen failed");
      return;
    }
    char buf[65536];
    std::size_t n = 0;
    lines = 0;
    // Newlines in grep's output equal the kept line count, recounted from zero in every iteration.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
      for (std::size_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    // grep exits non-zero when no line matches, so an empty match also ends the benchmark with
    // this error.
    if (::pclose(pipe) != 0) {
      state.SkipWithError("grep failed");
      return;
    }
  }
  state.counters["kept_lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

BENCHMARK(ReadParse)->Unit(benchmark::kMillisecond);
BENCHMARK(GrepF)->Unit(benchmark::kMillisecond);

// Console output plus the real time per iteration of each benchmark, for the
// ratio: the median when repetitions are asked for, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Both maps are keyed by function name. With repetitions, single_ holds the last repetition, and
  // the median aggregate is preferred when present. Forwarding to ConsoleReporter keeps the normal
  // console output.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        median_[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration)
        single_[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark that did not report, which main uses to skip the ratio.
  double time(const std::string& name) const {
    if (auto it = median_.find(name); it != median_.end()) return it->second;
    if (auto it = single_.find(name); it != single_.end()) return it->second;
    return 0;
  }

 private:
  std::map<std::string, double> median_;
  std::map<std::string, double> single_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Calling log_path() here generates the file before any benchmark runs, so generation is not
  // timed.
  std::printf("log file: %s (%.1f MB)\n", log_path().c_str(),
              static_cast<double>(fs::file_size(log_path())) / (1 << 20));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.time("ReadParse") > 0 && reporter.time("GrepF") > 0)
    std::printf("ratio ReadParse / GrepF: %.2f (target: at most 2)\n",
                reporter.time("ReadParse") / reporter.time("GrepF"));
  // Setting KEEP_LOG in the environment leaves the file on disk for inspection.
  if (!std::getenv("KEEP_LOG")) fs::remove(log_path());
  return 0;
}
