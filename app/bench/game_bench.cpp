// The game cycle's steps after the replay read, for a 5 MB replay: fill the
// game, copy the replay, attach it, build and send the report (to a loopback
// server that answers at once), and write the new-game JSON. Also fill_game
// with many actions that name no player, with few and with many player slots.
//
// On the way to the request body the replay's Base64 text is copied once:
// the upload lends the game's text to the report (a move each way) and
// serialize_report copies it into the compact JSON text; libcurl sends
// straight from that text (CURLOPT_POSTFIELDS). The file bytes themselves
// are read once and encoded once (attach_replay).
//
// --keep-heap: the allocator keeps freed memory, as the program sets it, instead of handing it back
// to the system, so the figures show the code's own work rather than the
// cost of faulting in fresh pages (which dominates on some virtual machines).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string_view>
#include <utility>

#include "core/game.hpp"
#include "platform/platform.hpp"
#include "support/http_server.hpp"

namespace {

using namespace kestrow::core;
using namespace kestrow::core::game;

constexpr std::size_t REPLAY_BYTES = 5u << 20;

struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path replay_path;
  tembrook::Replay replay;
  logfile::LogGame log_game;
  kestrow::testing::HttpServer server{[](const kestrow::testing::HttpRequest&) {
    return kestrow::testing::HttpResponse{.status = 200, .body = R"({"response":"ok"})"};
  }};

  Fixture() {
    dir = std::filesystem::temp_directory_path() /
          ("kestrow-game-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    replay_path = dir / "temp.rec";
    std::mt19937 rng(42);
    std::string bytes(REPLAY_BYTES, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::ofstream(replay_path, std::ios::binary) << bytes;

    replay.md5 = "0123456789abcdef0123456789abcdef";
    replay.date = "2024-05-01 20:15:00";
    replay.settings = {tembrook::ChunkKind::DataBase, 1,
                       tembrook::GameSettings{"Annihilate", "3v3", "standard", "fixed", 500}};
    replay.map = {tembrook::ChunkKind::DataSdsc, 1,
                  tembrook::MapInfo{"Angel Forest", "", "af", 6, "DATA:maps\\pvp\\angel_forest",
                                    "2010", 512, 512}};
    for (std::uint8_t i = 0; i < 6; ++i) {
      tembrook::ReplayPlayer slot;
      slot.name = "Player " + std::to_string(i);
      slot.team = i % 2u;
      slot.relic_id = 1000u + i;
      replay.players.push_back({tembrook::ChunkKind::DataInfo, 1, slot});
      player_info::LogPlayer lp;
      lp.sim_id = 1000u + i;
      lp.slot = i;
      lp.status = i % 2u ? player_info::PlayerStatus::Won : player_info::PlayerStatus::Killed;
      log_game.players.push_back(lp);
    }
    for (std::uint32_t t = 0; t < 200; ++t)
      replay.messages.push_back(
          {t * 8, "Player 1", "all", "message number " + std::to_string(t), 1});
    for (std::uint32_t t = 0; t < 20000; ++t) {
      std::vector<std::uint8_t> data(24, 7);
      data[3] = static_cast<std::uint8_t>(232 + t % 8);  // six players and two strangers
      replay.actions.push_back({"", 0, std::move(data), t});
    }
    log_game.id = 123456789;
    log_game.frames = 40000;
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CycleAfterReplayRead(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string url = f.server.url("/vlq/vlq-report.php");
  std::size_t json_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.server.clear_requests();
    tembrook::Replay replay = f.replay;
    state.ResumeTiming();
    Game game = Game::default_game();
    fill_game(game, std::move(replay), f.log_game);
    if (!copy_replay(game, f.replay_path) || !attach_replay(game, f.replay_path) ||
        !upload_report_to(game, url)) {
      state.SkipWithError("a step failed");
      break;
    }
    const std::string json = game_json(game);
    json_bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["new_game_json_bytes"] = static_cast<double>(json_bytes);
}
BENCHMARK(BM_CycleAfterReplayRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same cycle when the server cannot be reached: the new-game JSON then
// carries the Base64 replay.
void BM_CycleWithFailedSend(benchmark::State& state) {
  Fixture& f = fixture();
  std::string url;
  {
    kestrow::testing::HttpServer gone;
    url = gone.url("/vlq/vlq-report.php");
  }
  for (auto _ : state) {
    state.PauseTiming();
    tembrook::Replay replay = f.replay;
    state.ResumeTiming();
    Game game = Game::default_game();
    fill_game(game, std::move(replay), f.log_game);
    if (!copy_replay(game, f.replay_path) || !attach_replay(game, f.replay_path) ||
        !upload_report_to(game, url)) {
      state.SkipWithError("a step failed");
      break;
    }
    const std::string json = game_json(game);
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(BM_CycleWithFailedSend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Attach(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    Game game;
    if (!attach_replay(game, f.replay_path)) state.SkipWithError("attach failed");
    benchmark::DoNotOptimize(game.replay->data());
  }
}
BENCHMARK(BM_Attach)->Unit(benchmark::kMillisecond);

void BM_BuildAndSerializeReport(benchmark::State& state) {
  Fixture& f = fixture();
  Game game;
  fill_game(game, tembrook::Replay(f.replay), f.log_game);
  if (!attach_replay(game, f.replay_path)) state.SkipWithError("attach failed");
  for (auto _ : state) {
    std::string body;
    tembrook::json::Writer writer(tembrook::json::Style::Compact, body);
    serialize_report(build_report(game), writer);
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(BM_BuildAndSerializeReport)->Unit(benchmark::kMillisecond);

void BM_UploadOnly(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string url = f.server.url("/vlq/vlq-report.php");
  Game game;
  fill_game(game, tembrook::Replay(f.replay), f.log_game);
  if (!attach_replay(game, f.replay_path)) state.SkipWithError("attach failed");
  for (auto _ : state) {
    state.PauseTiming();
    f.server.clear_requests();
    Game copy = game;
    state.ResumeTiming();
    if (!upload_report_to(copy, url)) state.SkipWithError("upload failed");
  }
}
BENCHMARK(BM_UploadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tying actions to players does not depend on the number of player slots:
// the same 400,000 actions, none of which names a player of the game, through
// fill_game with 8 and with 40,000 slots (a crafted replay). The players come
// from a log of 8; the other slots are default players. The same fills
// without actions show what the slots cost by themselves (one game player per
// slot), so the difference is what the actions cost: main() prints the times
// and the ratio of the actions' own cost, which should stay near 1. (The whole
// cycle's ratio, with its 1.5x bound, is cycle_bench's.)
constexpr std::int64_t UNMATCHED_ACTIONS = 400'000;
constexpr std::int64_t FEW_SLOTS = 8;
constexpr std::int64_t MANY_SLOTS = 40'000;
std::map<std::pair<std::int64_t, std::int64_t>, double> fill_ms;  // (slots, actions): mean ms

tembrook::Replay replay_with_unmatched_actions(std::size_t slots, std::size_t actions,
                                               logfile::LogGame& log_game) {
  tembrook::Replay replay;
  replay.date = "2024-05-01 20:15:00";
  log_game = {};
  log_game.id = 7;
  replay.players.reserve(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    tembrook::ReplayPlayer slot;
    slot.name = "Slot " + std::to_string(i);
    slot.relic_id = 5000u + i;
    replay.players.push_back({tembrook::ChunkKind::DataInfo, 1, slot});
    if (i < 8) {
      player_info::LogPlayer lp;
      lp.sim_id = 1000u + i;
      lp.slot = i;
      log_game.players.push_back(lp);
    }
  }
  replay.actions.reserve(actions);
  for (std::uint32_t t = 0; t < actions; ++t) {
    std::vector<std::uint8_t> data(24, 7);
    data[3] = 76;  // names sim id 1100, which no player has
    replay.actions.push_back({"", 0, std::move(data), t});
  }
  return replay;
}

void BM_FillGameUnmatchedActions(benchmark::State& state) {
  const auto slots = static_cast<std::size_t>(state.range(0));
  const auto actions = static_cast<std::size_t>(state.range(1));
  logfile::LogGame log_game;
  const tembrook::Replay replay = replay_with_unmatched_actions(slots, actions, log_game);
  {
    // One fill before the timed ones: the first one after other work grows
    // the heap to what these fills need (fresh pages), which the program pays
    // once, not per cycle, as it keeps freed memory between cycles.
    Game game;
    fill_game(game, tembrook::Replay(replay), log_game);
  }
  double total_ms = 0;
  long faults = 0;
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tembrook::Replay copy = replay;
    Game game = Game::default_game();
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    const auto t0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    fill_game(game, std::move(copy), log_game);
    state.PauseTiming();
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    faults += after.ru_minflt - before.ru_minflt;
    kept = game.actions.size();
    benchmark::DoNotOptimize(game.players.data());
    {
      // The copy and the game are released outside the timed part.
      tembrook::Replay released = std::move(copy);
      Game gone = std::move(game);
    }
    state.ResumeTiming();
  }
  if (kept != 0) state.SkipWithError("an action was tied to a player");
  fill_ms[{state.range(0), state.range(1)}] = total_ms / static_cast<double>(state.iterations());
  state.counters["slots"] = static_cast<double>(slots);
  state.counters["actions"] = static_cast<double>(actions);
  // Fresh pages that fill_game touched (the game's player list, mostly).
  state.counters["page_faults"] =
      static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FillGameUnmatchedActions)
    ->Args({FEW_SLOTS, UNMATCHED_ACTIONS})
    ->Args({MANY_SLOTS, UNMATCHED_ACTIONS})
    ->Args({FEW_SLOTS, 0})
    ->Args({MANY_SLOTS, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void print_unmatched_actions_ratio() {
  const auto at = [](std::int64_t slots, std::int64_t actions) {
    const auto it = fill_ms.find({slots, actions});
    return it == fill_ms.end() ? -1.0 : it->second;
  };
  const double few = at(FEW_SLOTS, UNMATCHED_ACTIONS);
  const double many = at(MANY_SLOTS, UNMATCHED_ACTIONS);
  if (few <= 0 || many <= 0) return;
  const double ratio = many / few;
  std::printf(
      "unmatched actions: fill_game of %lld actions, %lld slots %.2f ms, %lld slots %.2f ms; "
      "ratio %.2f\n",
      static_cast<long long>(UNMATCHED_ACTIONS), static_cast<long long>(FEW_SLOTS), few,
      static_cast<long long>(MANY_SLOTS), many, ratio);
  const double few_bare = at(FEW_SLOTS, 0);
  const double many_bare = at(MANY_SLOTS, 0);
  if (few_bare < 0 || many_bare < 0) return;
  std::printf(
      "  without actions: %lld slots %.2f ms, %lld slots %.2f ms; the actions alone: "
      "%.2f ms and %.2f ms (ratio %.2f)\n",
      static_cast<long long>(FEW_SLOTS), few_bare, static_cast<long long>(MANY_SLOTS), many_bare,
      few - few_bare, many - many_bare, (many - many_bare) / (few - few_bare));
}

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--keep-heap") {
      kestrow::platform::keep_freed_memory();  // as the program does at start
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_unmatched_actions_ratio();
  benchmark::Shutdown();
  return 0;
}
