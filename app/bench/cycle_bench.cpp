// One game cycle of the watcher for a 2 MB replay and a 10 MB log: the log
// read and parse, the replay read, the game record, the copy, the attachment,
// the report upload to a loopback server that answers at once, and the
// "new-game" JSON. No debounce.
//
//   cycle_bench                      time per cycle (Google Benchmark), then
//                                    the peak memory of one cycle, measured
//                                    in a fresh process (--memory below)
//   cycle_bench --memory DIR URL     one cycle on DIR's files against URL;
//                                    prints the resident-set figures
//
// The memory figure comes from a process of its own so that nothing else
// (the fixtures, the server's copy of every request) counts: the process
// resets its peak (clear_refs 5), notes its resident set, runs the cycle and
// reads its peak resident set (VmHWM).
#include <benchmark/benchmark.h>

#include "platform/platform.hpp"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/game.hpp"
#include "core/logfile.hpp"
#include "core/watcher.hpp"
#include "support/http_server.hpp"
#include "tembrook/replay.hpp"
#include "watch_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kestrow::testing::GameFiles;

constexpr std::size_t REPLAY_BYTES = 2u << 20;
constexpr std::size_t LOG_BYTES = 10u << 20;

class NullWindow : public kestrow::core::Window {
 public:
  const std::string& label() const override { return label_; }
  tembrook::Expected<void, kestrow::core::ShellError> emit(std::string_view,
                                                           std::string payload) override {
    benchmark::DoNotOptimize(payload.data());
    return {};
  }

 private:
  std::string label_ = "main";
};

// A realistic match of about REPLAY_BYTES and a log of about LOG_BYTES.
void write_fixtures(const GameFiles& files) {
  tembrook::testing::MatchPlan match;
  match.players = {{"Alice", 1001001, 1000, 0, 1},
                   {"Bob", 2002002, 1001, 1, 2},
                   {"Carol", 3003003, 1002, 0, 3},
                   {"Dave", 4004004, 1003, 1, 4}};
  match.action_records = 1000;
  const std::size_t probe = tembrook::testing::realistic_match(match).size();
  match.action_records = match.action_records * REPLAY_BYTES / probe;
  files.write_replay(match);
  kestrow::testing::MatchLog log;
  log.results = {"PS_WON", "PS_KILLED", "PS_WON", "PS_CONCEDED"};
  log.earlier_games = 40;
  log.noise_bytes = LOG_BYTES;
  kestrow::testing::write_file(files.logfile, kestrow::testing::match_log_text(match, log));
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

int memory_mode(const fs::path& dir, const std::string& url) {
  const GameFiles small = GameFiles::under(dir / "small");
  const GameFiles files = GameFiles::under(dir / "big");
  NullWindow window;
  // Warm up on a small match so that lazily built state (pattern sets, the
  // HTTP client's global state) belongs to the baseline, as it does in the
  // running program after its first cycle; a small match leaves no large
  // freed blocks behind that the measured cycle could reuse unseen.
  if (!kestrow::core::watcher::run_game_cycle(small.replay, small.logfile, window, url)) return 2;
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseline = status_kb("VmRSS:");
  if (!kestrow::core::watcher::run_game_cycle(files.replay, files.logfile, window, url)) return 2;
  const long peak = status_kb("VmHWM:");
  std::cout << baseline << " " << peak << "\n";
  return 0;
}

struct Fixture {
  kestrow::testing::TempDir dir{"kestrow-cycle-bench"};
  GameFiles files = GameFiles::under(dir.path() / "big");
  GameFiles small = GameFiles::under(dir.path() / "small");
  kestrow::testing::HttpServer server{[](const kestrow::testing::HttpRequest&) {
    kestrow::testing::HttpResponse answer;
    answer.body = R"({"response":"ok"})";
    return answer;
  }};
  Fixture() {
    write_fixtures(files);
    small.write({}, {});
  }
  std::string url() const { return server.url("/vlq/vlq-report.php"); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_GameCycle(benchmark::State& state) {
  Fixture& f = fixture();
  NullWindow window;
  rusage before{};
  ::getrusage(RUSAGE_THREAD, &before);
  for (auto _ : state) {
    auto done =
        kestrow::core::watcher::run_game_cycle(f.files.replay, f.files.logfile, window, f.url());
    if (!done) state.SkipWithError(done.error().text.c_str());
  }
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &after);
  // Minor page faults of the cycle's thread: fresh pages the cycle touched.
  state.counters["page_faults"] = static_cast<double>(after.ru_minflt - before.ru_minflt) /
                                  static_cast<double>(state.iterations());
  state.counters["replay_MB"] = static_cast<double>(fs::file_size(f.files.replay)) / (1 << 20);
  state.counters["log_MB"] = static_cast<double>(fs::file_size(f.files.logfile)) / (1 << 20);
}
BENCHMARK(BM_GameCycle)->Unit(benchmark::kMillisecond)->Iterations(20);

// The cycle's two reads on their own, to show where its time goes.
void BM_LogReadAndParse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    kestrow::core::logfile::Logfile log;
    if (!kestrow::core::logfile::read_logfile(log, f.files.logfile) ||
        !kestrow::core::logfile::parse_logfile(log))
      state.SkipWithError("log failed");
    benchmark::DoNotOptimize(log.games.data());
  }
}
BENCHMARK(BM_LogReadAndParse)->Unit(benchmark::kMillisecond);

// The cycle step by step, each step's mean wall time as a counter (ms).
void BM_CycleSteps(benchmark::State& state) {
  namespace game = kestrow::core::game;
  namespace logfile = kestrow::core::logfile;
  Fixture& f = fixture();
  NullWindow window;
  const std::string url = f.url();
  std::size_t payload = 0, actions = 0;
  double t_log = 0, t_replay = 0, t_fill = 0, t_copy = 0, t_attach = 0, t_upload = 0, t_emit = 0;
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point& t0) {
    const auto t1 = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    t0 = t1;
    return ms;
  };
  for (auto _ : state) {
    auto t0 = Clock::now();
    logfile::LogGame last;
    {
      logfile::Logfile log;
      (void)logfile::read_logfile(log, f.files.logfile);
      (void)logfile::parse_logfile(log);
      last = log.games.back();
    }
    t_log += since(t0);
    auto replay = tembrook::read_replay(f.files.replay.native());
    t_replay += since(t0);
    game::Game g = game::Game::default_game();
    game::fill_game(g, std::move(*replay), last);
    t_fill += since(t0);
    (void)game::copy_replay(g, f.files.replay);
    t_copy += since(t0);
    (void)game::attach_replay(g, f.files.replay);
    t_attach += since(t0);
    (void)game::upload_report_to(g, url);
    t_upload += since(t0);
    (void)game::emit_new_game(g, window);
    t_emit += since(t0);
    state.PauseTiming();
    payload = game::game_json(g).size();
    actions = g.actions.size();
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["log"] = t_log / n;
  state.counters["replay"] = t_replay / n;
  state.counters["fill"] = t_fill / n;
  state.counters["copy"] = t_copy / n;
  state.counters["attach"] = t_attach / n;
  state.counters["upload"] = t_upload / n;
  state.counters["emit"] = t_emit / n;
  state.counters["payload_MB"] = static_cast<double>(payload) / (1 << 20);
  state.counters["actions"] = static_cast<double>(actions);
}
BENCHMARK(BM_CycleSteps)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReplayRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto replay = tembrook::read_replay(f.files.replay.native());
    if (!replay) state.SkipWithError("replay failed");
    benchmark::DoNotOptimize(replay);
  }
}
BENCHMARK(BM_ReplayRead)->Unit(benchmark::kMillisecond);

// Runs --memory in a fresh process and prints its figures against the bound.
void report_memory(const char* self) {
  Fixture& f = fixture();
  const std::string dir = f.dir.path().string();
  const std::string url = f.url();
  int out[2];
  if (::pipe(out) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    // CYCLE_BENCH_WRAPPER runs the measured process under a tool, e.g.
    // "valgrind --tool=massif", to see where its peak comes from.
    if (const char* wrapper = std::getenv("CYCLE_BENCH_WRAPPER")) {
      const std::string command = std::string(wrapper) + " " + fs::read_symlink(self).string() +
                                  " --memory '" + dir + "' '" + url + "'";
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    }
    ::execl(self, self, "--memory", dir.c_str(), url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  long baseline = 0;
  long peak = 0;
  if (std::sscanf(text.c_str(), "%ld %ld", &baseline, &peak) != 2) {
    std::cerr << "memory run failed (status " << status << ")\n";
    return;
  }
  const double replay_kb = static_cast<double>(fs::file_size(f.files.replay)) / 1024;
  const double log_kb = static_cast<double>(fs::file_size(f.files.logfile)) / 1024;
  const double cycle_kb = static_cast<double>(peak - baseline);
  const double bound_kb = 4.5 * replay_kb + 2 * log_kb;
  std::printf(
      "memory: replay %.0f KiB, log %.0f KiB; baseline RSS %ld KiB, peak RSS %ld KiB; cycle "
      "%.0f KiB; bound 4.5x replay + 2x log = %.0f KiB; cycle/bound %.2f %s\n",
      replay_kb, log_kb, baseline, peak, cycle_kb, bound_kb, cycle_kb / bound_kb,
      cycle_kb <= bound_kb ? "(within)" : "(OVER)");
}

}  // namespace

int main(int argc, char** argv) {
  // The program keeps freed memory for the next cycle (set at its start).
  kestrow::platform::keep_freed_memory();
  if (argc == 4 && std::string(argv[1]) == "--memory") return memory_mode(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  report_memory("/proc/self/exe");
  benchmark::Shutdown();
  return 0;
}
