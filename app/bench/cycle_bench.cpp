// One game cycle of the watcher as the program runs it, for a 2 MB realistic
// replay and a 10 MB log: the log read and parse, the replay read, the game
// record, the copy, the attachment, the report upload to a loopback server
// that reads each body and throws it away before it answers, the "new-game"
// JSON, and the window's escaping of that text into the dispatch script that
// the page evaluates (shell/escape.cpp, the same code the GTK window runs on
// the watcher thread before it hands the script to its main loop). Only the
// page's own evaluation of the script is left out. No debounce.
//
//   cycle_bench                      time per cycle (Google Benchmark), each
//                                    step's share of the cycle, the cost per
//                                    MB of replay (from a 2 MB and an 8 MB
//                                    replay with the same log), then the
//                                    peak memory of one cycle, measured in a
//                                    fresh process (--memory below)
//   cycle_bench --memory DIR URL     one cycle on DIR's files against URL;
//                                    prints the resident-set figures and the
//                                    sizes of what the cycle held
//
// The memory figure comes from a process of its own so that nothing else
// (the fixtures, the benchmark's bookkeeping) counts: the process resets its
// peak (clear_refs 5), notes its resident set, runs the cycle and reads its
// peak resident set (VmHWM).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include "platform/platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/game.hpp"
#include "core/logfile.hpp"
#include "core/watcher.hpp"
#include "shell/escape.hpp"
#include "support/http_server.hpp"
#include "tembrook/replay.hpp"
#include "watch_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kestrow::testing::GameFiles;
using Clock = std::chrono::steady_clock;

constexpr std::size_t REPLAY_MB = 2;
constexpr std::size_t LARGE_REPLAY_MB = 8;  // the second point for the cost per MB
constexpr std::size_t LOG_BYTES = 10u << 20;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The window as the GTK shell's emit runs on the calling thread: the payload
// becomes the dispatch script. The shell then moves the script to its main
// loop and WebKit evaluates it; here it is dropped. Times its own work.
class ScriptWindow : public kestrow::core::Window {
 public:
  const std::string& label() const override { return label_; }
  tembrook::Expected<void, kestrow::core::ShellError> emit(std::string_view name,
                                                           std::string payload) override {
    const auto t0 = Clock::now();
    std::string script = kestrow::shell::dispatch_script(name, payload);
    benchmark::DoNotOptimize(script.data());
    script_ms += ms_since(t0);
    payload_bytes = payload.size();
    script_bytes = script.size();
    return {};
  }

  double script_ms = 0;  // summed over every emit
  std::size_t payload_bytes = 0;
  std::size_t script_bytes = 0;

 private:
  std::string label_ = "main";
};

// A realistic match of about `replay_mb` MB and a log of about LOG_BYTES.
void write_fixtures(const GameFiles& files, std::size_t replay_mb, const std::string& log_text) {
  tembrook::testing::MatchPlan match;
  match.players = {{"Alice", 1001001, 1000, 0, 1},
                   {"Bob", 2002002, 1001, 1, 2},
                   {"Carol", 3003003, 1002, 0, 3},
                   {"Dave", 4004004, 1003, 1, 4}};
  match.action_records = 1000;
  const std::size_t probe = tembrook::testing::realistic_match(match).size();
  match.action_records = match.action_records * (replay_mb << 20) / probe;
  files.write_replay(match);
  kestrow::testing::write_file(files.logfile, log_text);
}

std::string log_text() {
  tembrook::testing::MatchPlan match;
  match.players = {{"Alice", 1001001, 1000, 0, 1},
                   {"Bob", 2002002, 1001, 1, 2},
                   {"Carol", 3003003, 1002, 0, 3},
                   {"Dave", 4004004, 1003, 1, 4}};
  kestrow::testing::MatchLog log;
  log.results = {"PS_WON", "PS_KILLED", "PS_WON", "PS_CONCEDED"};
  log.earlier_games = 40;
  log.noise_bytes = LOG_BYTES;
  return kestrow::testing::match_log_text(match, log);
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

// The heap block glibc's allocator gives a request of `n` bytes.
std::size_t heap_block(std::size_t n) { return std::max<std::size_t>(32, (n + 8 + 15) / 16 * 16); }

// What a game record's kept actions take on the heap, which is nearly all a
// record holds once its attachment is gone: the vector's block and each
// action's data and (for a name too long to sit inside it) name.
std::size_t record_bytes(const kestrow::core::game::Game& game) {
  std::size_t bytes = heap_block(game.actions.capacity() * sizeof(tembrook::Action));
  const std::size_t inline_name = std::string().capacity();
  for (const tembrook::Action& action : game.actions) {
    bytes += heap_block(action.data.capacity());
    if (action.name.capacity() > inline_name) bytes += heap_block(action.name.capacity() + 1);
  }
  return bytes;
}

int memory_mode(const fs::path& dir, const std::string& url) {
  namespace game = kestrow::core::game;
  namespace logfile = kestrow::core::logfile;
  const GameFiles small = GameFiles::under(dir / "small");
  const GameFiles files = GameFiles::under(dir / ("mb" + std::to_string(REPLAY_MB)));
  ScriptWindow window;
  // Warm up on a small match so that lazily built state (pattern sets, the
  // HTTP client's global state) belongs to the baseline, as it does in the
  // running program after its first cycle; a small match leaves no large
  // freed blocks behind that the measured cycle could reuse unseen.
  if (!kestrow::core::watcher::run_game_cycle(small.replay, small.logfile, window, url)) return 2;
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseline = status_kb("VmRSS:");
  if (!kestrow::core::watcher::run_game_cycle(files.replay, files.logfile, window, url)) return 2;
  const long peak = status_kb("VmHWM:");
  // The same record again, once the peak is read, to tell what it held.
  logfile::Logfile log;
  if (!logfile::read_logfile(log, files.logfile) || !logfile::parse_logfile(log) ||
      log.games.empty())
    return 2;
  auto replay = tembrook::read_replay(kestrow::core::watcher::replay_path_text(files.replay));
  if (!replay) return 2;
  game::Game record = game::Game::default_game();
  game::fill_game(record, std::move(*replay), log.games.back());
  std::cout << baseline << " " << peak << " " << window.payload_bytes << " " << window.script_bytes
            << " " << record_bytes(record) << "\n";
  return 0;
}

struct Fixture {
  kestrow::testing::TempDir dir{"kestrow-cycle-bench"};
  GameFiles small = GameFiles::under(dir.path() / "small");
  std::map<std::size_t, GameFiles> by_mb;
  // Answers at once, after reading the whole body, which it does not keep.
  kestrow::testing::HttpServer server{[](const kestrow::testing::HttpRequest&) {
                                        kestrow::testing::HttpResponse answer;
                                        answer.body = R"({"response":"ok"})";
                                        return answer;
                                      },
                                      kestrow::testing::RequestBodies::Discard};
  Fixture() {
    const std::string log = log_text();
    for (const std::size_t mb : {REPLAY_MB, LARGE_REPLAY_MB}) {
      const GameFiles files = GameFiles::under(dir.path() / ("mb" + std::to_string(mb)));
      write_fixtures(files, mb, log);
      by_mb.emplace(mb, files);
    }
    small.write({}, {});
  }
  const GameFiles& files(std::size_t mb) const { return by_mb.at(mb); }
  std::string url() const { return server.url("/vlq/vlq-report.php"); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_GameCycle(benchmark::State& state) {
  Fixture& f = fixture();
  const GameFiles& files = f.files(REPLAY_MB);
  ScriptWindow window;
  rusage before{};
  ::getrusage(RUSAGE_THREAD, &before);
  for (auto _ : state) {
    auto done =
        kestrow::core::watcher::run_game_cycle(files.replay, files.logfile, window, f.url());
    if (!done) state.SkipWithError(done.error().text.c_str());
  }
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &after);
  // Minor page faults of the cycle's thread: fresh pages the cycle touched.
  state.counters["page_faults"] = static_cast<double>(after.ru_minflt - before.ru_minflt) /
                                  static_cast<double>(state.iterations());
  state.counters["replay_MB"] = static_cast<double>(fs::file_size(files.replay)) / (1 << 20);
  state.counters["log_MB"] = static_cast<double>(fs::file_size(files.logfile)) / (1 << 20);
  state.counters["script_MB"] = static_cast<double>(window.script_bytes) / (1 << 20);
}
BENCHMARK(BM_GameCycle)->Unit(benchmark::kMillisecond)->Iterations(20);

// The cycle's two reads on their own.
void BM_LogReadAndParse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    kestrow::core::logfile::Logfile log;
    if (!kestrow::core::logfile::read_logfile(log, f.files(REPLAY_MB).logfile) ||
        !kestrow::core::logfile::parse_logfile(log))
      state.SkipWithError("log failed");
    benchmark::DoNotOptimize(log.games.data());
  }
}
BENCHMARK(BM_LogReadAndParse)->Unit(benchmark::kMillisecond);

void BM_ReplayRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto replay = tembrook::read_replay(f.files(REPLAY_MB).replay.native());
    if (!replay) state.SkipWithError("replay failed");
    benchmark::DoNotOptimize(replay);
  }
}
BENCHMARK(BM_ReplayRead)->Unit(benchmark::kMillisecond);

// The steps of one cycle, in the order the watcher runs them.
enum Step { Log, ReplayRead, Fill, Copy, Attach, Upload, GameJson, Script, STEPS };
constexpr const char* STEP_NAMES[STEPS] = {"log read+parse", "replay read",  "fill",
                                           "copy",           "attach",       "report build+upload",
                                           "game JSON",      "escape+script"};

struct StepFigures {
  double replay_mb = 0;
  double log_mb = 0;
  double ms[STEPS] = {};  // mean per cycle
  double cycle_ms = 0;
  std::size_t actions = 0;
  std::size_t body_bytes = 0;
  std::size_t payload_bytes = 0;
  std::size_t script_bytes = 0;
};
std::map<std::size_t, StepFigures> step_figures;  // by replay size in MB

// The cycle step by step, as run_game_cycle runs it; each step's mean wall
// time as a counter (ms). The game JSON and the script are the two halves of
// emit_new_game: the window times its part, the rest is the JSON text.
void BM_CycleSteps(benchmark::State& state) {
  namespace game = kestrow::core::game;
  namespace logfile = kestrow::core::logfile;
  Fixture& f = fixture();
  const auto mb = static_cast<std::size_t>(state.range(0));
  const GameFiles& files = f.files(mb);
  ScriptWindow window;
  const std::string url = f.url();
  double total[STEPS] = {};
  StepFigures figures;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto lap = [&t0](double& into) {
      const auto t1 = Clock::now();
      into += std::chrono::duration<double, std::milli>(t1 - t0).count();
      t0 = t1;
    };
    logfile::LogGame last;
    {
      logfile::Logfile log;
      if (!logfile::read_logfile(log, files.logfile) || !logfile::parse_logfile(log) ||
          log.games.empty()) {
        state.SkipWithError("log failed");
        break;
      }
      last = std::move(log.games.back());
    }
    lap(total[Log]);
    game::Game g = game::Game::default_game();
    {
      auto replay = tembrook::read_replay(kestrow::core::watcher::replay_path_text(files.replay));
      if (!replay) {
        state.SkipWithError("replay failed");
        break;
      }
      lap(total[ReplayRead]);
      game::fill_game(g, std::move(*replay), last);
    }
    lap(total[Fill]);
    if (!game::copy_replay(g, files.replay)) state.SkipWithError("copy failed");
    lap(total[Copy]);
    if (!game::attach_replay(g, files.replay)) state.SkipWithError("attach failed");
    lap(total[Attach]);
    if (!game::upload_report_to(g, url)) state.SkipWithError("upload failed");
    lap(total[Upload]);
    const double script_before = window.script_ms;
    if (!game::emit_new_game(g, window)) state.SkipWithError("emit failed");
    lap(total[GameJson]);
    const double script = window.script_ms - script_before;
    total[GameJson] -= script;
    total[Script] += script;
    figures.actions = g.actions.size();
    if (g.status != R"({"response":"ok"})") state.SkipWithError("unexpected answer");
  }
  const auto n = static_cast<double>(state.iterations());
  for (int s = 0; s < STEPS; ++s) {
    figures.ms[s] = total[s] / n;
    figures.cycle_ms += figures.ms[s];
  }
  const auto requests = f.server.requests();
  figures.body_bytes = requests.empty() ? 0 : requests.back().body_size;
  f.server.clear_requests();
  figures.payload_bytes = window.payload_bytes;
  figures.script_bytes = window.script_bytes;
  figures.replay_mb = static_cast<double>(fs::file_size(files.replay)) / (1 << 20);
  figures.log_mb = static_cast<double>(fs::file_size(files.logfile)) / (1 << 20);
  step_figures[mb] = figures;
  state.counters["log"] = figures.ms[Log];
  state.counters["replay"] = figures.ms[ReplayRead];
  state.counters["fill"] = figures.ms[Fill];
  state.counters["copy"] = figures.ms[Copy];
  state.counters["attach"] = figures.ms[Attach];
  state.counters["upload"] = figures.ms[Upload];
  state.counters["json"] = figures.ms[GameJson];
  state.counters["script"] = figures.ms[Script];
  state.counters["replay_MB"] = figures.replay_mb;
}
BENCHMARK(BM_CycleSteps)
    ->Arg(REPLAY_MB)
    ->Arg(LARGE_REPLAY_MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Tying actions to players costs the same whatever the number of player
// slots: the whole cycle for a crafted replay of 400,000 kept actions that
// name no player of the game (about 15 MB), once with 8 slots and once with
// 40,000 (the 8 players and 39,992 observer slots). report_slots() prints the
// two cycle times and their ratio, which should stay within 1.5x.
constexpr std::size_t UNMATCHED_ACTIONS = 400'000;
std::map<std::int64_t, double> slots_cycle_ms;  // by slot count

void BM_CycleUnmatchedActions(benchmark::State& state) {
  Fixture& f = fixture();
  const auto slots = static_cast<std::size_t>(state.range(0));
  const GameFiles files = GameFiles::under(f.dir.path() / ("slots" + std::to_string(slots)));
  tembrook::testing::MatchPlan log_match;
  log_match.players.clear();
  for (std::uint64_t i = 0; i < 8; ++i)
    log_match.players.push_back(
        {"Player " + std::to_string(i), 5000 + i, 1000 + i, static_cast<std::uint32_t>(i % 2), 1});
  // The replay's own players name sim ids 1100 to 1107 in their actions,
  // which the log gives to no one: every action walks the players in vain.
  tembrook::testing::MatchPlan replay_match = log_match;
  for (auto& player : replay_match.players) player.sim_id += 100;
  replay_match.observer_slots = slots - replay_match.players.size();
  replay_match.chat_every = 0;
  // Half the entries of a realistic match are of kept types.
  replay_match.action_records = UNMATCHED_ACTIONS * 2 / replay_match.entries_per_record;
  files.write_replay(replay_match);
  kestrow::testing::MatchLog log;
  log.results.assign(8, "PS_WON");
  kestrow::testing::write_file(files.logfile, kestrow::testing::match_log_text(log_match, log));

  ScriptWindow window;
  double total_ms = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto done =
        kestrow::core::watcher::run_game_cycle(files.replay, files.logfile, window, f.url());
    total_ms += ms_since(t0);
    if (!done) state.SkipWithError(done.error().text.c_str());
  }
  f.server.clear_requests();
  slots_cycle_ms[state.range(0)] = total_ms / static_cast<double>(state.iterations());
  state.counters["replay_MB"] = static_cast<double>(fs::file_size(files.replay)) / (1 << 20);
  if (auto replay = tembrook::read_replay(files.replay.native()))
    state.counters["actions"] = static_cast<double>(replay->actions.size());
  fs::remove_all(files.replay.parent_path().parent_path());
}
BENCHMARK(BM_CycleUnmatchedActions)
    ->Arg(8)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void report_slots() {
  if (!slots_cycle_ms.contains(8) || !slots_cycle_ms.contains(40'000)) return;
  const double few = slots_cycle_ms.at(8);
  const double many = slots_cycle_ms.at(40'000);
  std::printf(
      "unmatched actions: cycle of %zu actions with 8 slots %.1f ms, with 40000 slots %.1f ms; "
      "ratio %.2f %s\n",
      UNMATCHED_ACTIONS, few, many, many / few,
      many / few <= 1.5 ? "(within 1.5x)" : "(OVER 1.5x)");
}

// Each step's share of the cycle, and what one MB of replay adds to a cycle.
void report_steps() {
  for (const auto& [mb, f] : step_figures) {
    std::printf(
        "cycle steps: replay %.2f MB (%zu kept actions), log %.2f MB; report body %.2f MB, "
        "new-game JSON %.2f MB, script %.2f MB\n",
        f.replay_mb, f.actions, f.log_mb, static_cast<double>(f.body_bytes) / (1 << 20),
        static_cast<double>(f.payload_bytes) / (1 << 20),
        static_cast<double>(f.script_bytes) / (1 << 20));
    for (int s = 0; s < STEPS; ++s)
      std::printf("  %-20s %8.2f ms %6.1f%%\n", STEP_NAMES[s], f.ms[s], 100 * f.ms[s] / f.cycle_ms);
    std::printf("  %-20s %8.2f ms\n", "cycle", f.cycle_ms);
  }
  if (!step_figures.contains(REPLAY_MB) || !step_figures.contains(LARGE_REPLAY_MB)) return;
  const StepFigures& a = step_figures.at(REPLAY_MB);
  const StepFigures& b = step_figures.at(LARGE_REPLAY_MB);
  const double per_mb = (b.cycle_ms - a.cycle_ms) / (b.replay_mb - a.replay_mb);
  std::printf(
      "cost per MB of replay: %.2f ms (the %.2f MB and %.2f MB replays, same log); at %.2f MB "
      "the cycle less its log step is %.2f ms per MB\n",
      per_mb, a.replay_mb, b.replay_mb, a.replay_mb, (a.cycle_ms - a.ms[Log]) / a.replay_mb);
}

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
  const auto requests = f.server.requests();
  f.server.clear_requests();
  long baseline = 0;
  long peak = 0;
  std::size_t payload = 0;
  std::size_t script = 0;
  std::size_t record = 0;
  if (std::sscanf(text.c_str(), "%ld %ld %zu %zu %zu", &baseline, &peak, &payload, &script,
                  &record) != 5 ||
      requests.empty()) {
    std::cerr << "memory run failed (status " << status << ")\n";
    return;
  }
  const GameFiles& files = f.files(REPLAY_MB);
  const double kib = 1024;
  const double replay_kb = static_cast<double>(fs::file_size(files.replay)) / kib;
  const double log_kb = static_cast<double>(fs::file_size(files.logfile)) / kib;
  const double body_kb = static_cast<double>(requests.back().body_size) / kib;
  const double record_kb = static_cast<double>(record) / kib;
  const double payload_kb = static_cast<double>(payload) / kib;
  const double script_kb = static_cast<double>(script) / kib;
  const double cycle_kb = static_cast<double>(peak - baseline);
  // The bound is what one cycle must hold at once at its largest step. The
  // log is read line by line and only its kept lines stay, so its step is
  // small; by the upload the replay's bytes are gone, and the attachment
  // goes with the upload. Freed memory is kept for reuse, so the peak is the
  // larger of two steps, not their sum:
  //   upload: the record, its attachment (the replay in Base64, 4/3 of it)
  //           and the report body;
  //   emit:   the record, the "new-game" JSON and the script made of it.
  // Each text may have up to a quarter more reserved than it fills, and a
  // tenth on top is left to the allocator (block headers, blocks that do
  // not fit where freed ones were).
  const double upload_kb = record_kb + 4.0 / 3 * replay_kb + 1.25 * body_kb;
  const double emit_kb = record_kb + 1.25 * (payload_kb + script_kb);
  const double bound_kb = 1.1 * std::max(upload_kb, emit_kb);
  std::printf(
      "memory: replay %.0f KiB, log %.0f KiB; baseline RSS %ld KiB, peak RSS %ld KiB; cycle "
      "%.0f KiB = %.2fx replay\n"
      "  holds at once: record %.0f KiB; upload step (+ attachment, report body %.0f KiB) %.0f "
      "KiB; emit step (+ JSON %.0f KiB, script %.0f KiB) %.0f KiB\n"
      "  bound 1.1x the larger step = %.0f KiB; cycle/bound %.2f %s\n",
      replay_kb, log_kb, baseline, peak, cycle_kb, cycle_kb / replay_kb, record_kb, body_kb,
      upload_kb, payload_kb, script_kb, emit_kb, bound_kb, cycle_kb / bound_kb,
      cycle_kb <= bound_kb ? "(within)" : "(OVER)");
}

}  // namespace

int main(int argc, char** argv) {
  // The program keeps freed memory for the next cycle (set at its start).
  kestrow::platform::keep_freed_memory();
  if (argc == 4 && std::string(argv[1]) == "--memory") return memory_mode(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  report_steps();
  report_slots();
  report_memory("/proc/self/exe");
  benchmark::Shutdown();
  return 0;
}
