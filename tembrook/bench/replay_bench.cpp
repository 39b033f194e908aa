// read_replay on large synthetic matches, against reading the same file into
// memory and summing its bytes. At the end the ratio of the mean times of each
// reader run to its baseline is printed ("read_replay / baseline").
//
// Two files of about 24 MB each: "typical" holds 120,000 action records of 2
// entries of 80 data bytes (half of them of kept types), "dense" 120,000
// records of 5 entries of 30 bytes, i.e. a kept action every 80 bytes of file.
// Both have a chat line after every 100th record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

#include "tembrook/replay.hpp"
#include "tembrook/testing/replay_writer.hpp"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  const char* name;
  std::size_t entries_per_record;
  std::size_t entry_bytes;
  fs::path path;
};

Fixture FIXTURES[] = {{"typical", 2, 80, {}}, {"dense", 5, 30, {}}};

void write_fixtures() {
  for (Fixture& fixture : FIXTURES) {
    tembrook::testing::MatchPlan match;
    match.players = {{"Alice", 1001, 1000, 0, 1},
                     {"Bob", 1002, 1001, 0, 2},
                     {"Cleo", 1003, 1002, 1, 3},
                     {"Dario", 1004, 1003, 1, 4}};
    match.action_records = 120'000;
    match.entries_per_record = fixture.entries_per_record;
    match.entry_bytes = fixture.entry_bytes;
    match.chat_every = 100;
    fixture.path = fs::temp_directory_path() /
                   ("tembrook-bench-" + std::to_string(::getpid()) + "-" + fixture.name + ".rec");
    tembrook::testing::realistic_match(match).write_file(fixture.path);
  }
}

void set_bytes(benchmark::State& state, const fs::path& path) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

void BM_read_replay(benchmark::State& state) {
  const Fixture& fixture = FIXTURES[state.range(0)];
  const std::string path = fixture.path.string();
  std::size_t actions = 0;
  for (auto _ : state) {
    auto replay = tembrook::read_replay(path);
    if (!replay) {
      state.SkipWithError(replay.error().what().c_str());
      return;
    }
    actions = replay->actions.size();
    benchmark::DoNotOptimize(actions);
  }
  state.SetLabel(fixture.name);
  state.counters["actions"] = static_cast<double>(actions);
  set_bytes(state, fixture.path);
}
BENCHMARK(BM_read_replay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_baseline_read_and_sum(benchmark::State& state) {
  const Fixture& fixture = FIXTURES[state.range(0)];
  for (auto _ : state) {
    std::ifstream file(fixture.path, std::ios::binary);
    std::vector<std::uint8_t> bytes(fs::file_size(fixture.path));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::uint64_t sum = std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0});
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(fixture.name);
  set_bytes(state, fixture.path);
}
BENCHMARK(BM_baseline_read_and_sum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The console output, plus the mean time per iteration of each run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        Mean& mean = means_[run.run_name.str()];
        mean.seconds += run.real_accumulated_time / static_cast<double>(run.iterations);
        ++mean.runs;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double mean(const std::string& name) const {
    const auto it = means_.find(name);
    return it == means_.end() ? 0.0 : it->second.seconds / it->second.runs;
  }

 private:
  struct Mean {
    double seconds = 0;
    int runs = 0;
  };
  std::map<std::string, Mean> means_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  write_fixtures();  // before anything is timed
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (std::size_t i = 0; i < std::size(FIXTURES); ++i) {
    const std::string arg = "/" + std::to_string(i);
    const double reader = reporter.mean("BM_read_replay" + arg);
    const double baseline = reporter.mean("BM_baseline_read_and_sum" + arg);
    if (reader > 0 && baseline > 0) {
      std::printf("%s: %.1f MB; read_replay %.2f ms, baseline %.2f ms, ratio %.2f\n",
                  FIXTURES[i].name, static_cast<double>(fs::file_size(FIXTURES[i].path)) / 1e6,
                  reader * 1e3, baseline * 1e3, reader / baseline);
    }
  }
  for (const Fixture& fixture : FIXTURES) {
    std::error_code ignored;
    fs::remove(fixture.path, ignored);
  }
  benchmark::Shutdown();
  return 0;
}
