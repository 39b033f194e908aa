// The whole watcher in real time: a temporary home folder with the game's
// folder tree, a loopback report server and a recording window. The game-file
// paths are built once per process, so main() points HOME at the temporary
// folder before anything asks for them; every test then lays out the files
// it needs itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "core/watcher.hpp"
#include "support/http_server.hpp"
#include "support/log_capture.hpp"
#include "support/recording_window.hpp"
#include "watch_fixture.hpp"

namespace kestrow::core::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::GameFiles;
using ::testing::IsEmpty;
using testing::MatchLog;
using Json = nlohmann::json;

testing::TempDir* home = nullptr;  // set up by main()

constexpr auto SHORT_TIMEOUT = 300ms;
constexpr auto WAIT = 30s;  // an upper bound for waits, never a timing check

// The watcher on a thread of its own, as the start-up hook runs it. Its
// only ends are a watch error or a closed channel, so a test that leaves it
// running ends it by removing the watched folder (a "Notify error").
class RunningWatcher {
 public:
  RunningWatcher(std::shared_ptr<AppHandle> app, WatcherOptions options, fs::path watched)
      : watched_(std::move(watched)) {
    auto watching = std::make_shared<std::promise<void>>();
    watching_ = watching->get_future();
    options.on_watching = [watching] { watching->set_value(); };
    result_ = std::async(std::launch::async, [app = std::move(app), options] {
      return watch_replay_file_with(app, options);
    });
  }
  // True once the watch is set up; false when the watcher ended before.
  bool wait_watching() {
    while (watching_.wait_for(10ms) != std::future_status::ready)
      if (result_.wait_for(0s) == std::future_status::ready) return false;
    return true;
  }
  std::optional<Result<>> wait_end(std::chrono::milliseconds timeout = WAIT) {
    if (result_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }
  bool ended() { return result_.wait_for(0s) == std::future_status::ready; }
  ~RunningWatcher() {
    if (!result_.valid() || ended()) return;
    std::error_code ec;
    fs::remove_all(watched_, ec);
    result_.wait();
  }
  RunningWatcher(const RunningWatcher&) = delete;
  RunningWatcher& operator=(const RunningWatcher&) = delete;

 private:
  fs::path watched_;
  std::future<void> watching_;
  std::future<Result<>> result_;
};

class WatcherEndToEnd : public ::testing::Test {
 protected:
  WatcherEndToEnd()
      : server_([](const testing::HttpRequest&) {
          testing::HttpResponse answer;
          answer.body = R"({"response":"ok"})";
          return answer;
        }),
        window_(std::make_shared<testing::RecordingWindow>("main")),
        app_(std::make_shared<testing::RecordingAppHandle>(
            std::vector<std::shared_ptr<Window>>{window_})) {
    files_ = GameFiles{*REPLAY_PATH(), *LOGFILE_PATH()};
    std::error_code ec;
    fs::remove_all(home->path() / "Documents", ec);
  }

  WatcherOptions options(std::chrono::milliseconds timeout = SHORT_TIMEOUT) {
    WatcherOptions o;
    o.timeout = timeout;
    o.report_url = server_.url("/vlq/vlq-report.php");
    return o;
  }

  GameFiles files_;
  tembrook::testing::MatchPlan match_;
  testing::HttpServer server_;
  std::shared_ptr<testing::RecordingWindow> window_;
  std::shared_ptr<testing::RecordingAppHandle> app_;
  testing::LogCapture logs_;
};

TEST_F(WatcherEndToEnd, TheGamePathsLieInTheDocumentsFolder) {
  EXPECT_EQ(files_.replay, GameFiles::under(home->path() / "Documents").replay);
  EXPECT_EQ(files_.logfile, GameFiles::under(home->path() / "Documents").logfile);
}

struct StartCase {
  const char* name;
  bool log;
  bool replay;
  AppError error;
  const char* logged;
};

class WatcherStartChecks : public WatcherEndToEnd,
                           public ::testing::WithParamInterface<StartCase> {};

TEST_P(WatcherStartChecks, EndsBeforeWatchingWhenAGameFileIsMissing) {
  const auto& c = GetParam();
  if (c.log) testing::write_file(files_.logfile, testing::match_log_text(match_, {}));
  if (c.replay) files_.write_replay(match_);
  auto result = watch_replay_file_with(app_, options());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), c.error);
  EXPECT_THAT(logs_.messages(spdlog::level::err, "kestrow::core"), ElementsAre(c.logged));
  EXPECT_THAT(window_->events(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatcherStartChecks,
    ::testing::Values(StartCase{"Neither", false, false, AppError::logfile_not_found(),
                                "Match watcher stopped: the game's log file was not found"},
                      StartCase{"OnlyTheReplay", false, true, AppError::logfile_not_found(),
                                "Match watcher stopped: the game's log file was not found"},
                      StartCase{"OnlyTheLog", true, false, AppError::replay_not_found(),
                                "Match watcher stopped: the replay file was not found"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(WatcherEndToEnd, EveryWriteOfTheReplayRunsACycleAndALogWithoutAGameFailsOnlyItsOwn) {
  files_.write(match_, MatchLog{});
  RunningWatcher watcher(app_, options(), files_.replay.parent_path());
  ASSERT_TRUE(watcher.wait_watching());
  EXPECT_THAT(window_->events(), IsEmpty());  // nothing before a change

  // First write: one cycle after the debounce.
  files_.write_replay(match_);
  ASSERT_TRUE(window_->wait_for_events(1, WAIT));
  ASSERT_TRUE(server_.wait_for_requests(1, WAIT));
  const std::string replay_bytes = testing::read_file(files_.replay);
  EXPECT_EQ(testing::read_file(files_.copy_of(123456, "2p_calderis_refinery")), replay_bytes);
  const Json report = Json::parse(server_.requests()[0].body);
  EXPECT_EQ(report["id"], "123456");
  EXPECT_EQ(report["map"], "2p_calderis_refinery");
  const Json game = Json::parse(window_->events()[0].payload);
  EXPECT_EQ(window_->events()[0].name, "new-game");
  EXPECT_EQ(game["id"], 123456);
  EXPECT_EQ(game["status"], R"({"response":"ok"})");
  EXPECT_TRUE(game["replay"].is_null());

  // Second write, of the same match: a second cycle, same game.
  files_.write_replay(match_);
  ASSERT_TRUE(window_->wait_for_events(2, WAIT));
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(window_->events()[1].payload, window_->events()[0].payload);

  // A log without a game fails the next cycle: it is logged, nothing is
  // sent or emitted, and the watcher goes on.
  testing::write_file(files_.logfile, "Found profile: /steam/1\n");
  files_.write_replay(match_);
  ASSERT_TRUE(logs_.wait_for(spdlog::level::err, "kestrow::core", 1, WAIT));
  EXPECT_THAT(logs_.messages(spdlog::level::err, "kestrow::core"),
              ElementsAre("Game cycle failed: Could not get last game from list of games in "
                          "logfile; the watcher goes on with the next change"));
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(window_->events().size(), 2u);
  EXPECT_FALSE(watcher.ended());

  // Once the game is back in the log, the next write is reported again.
  files_.write(match_, MatchLog{.match_id = 654321});
  ASSERT_TRUE(window_->wait_for_events(3, WAIT));
  ASSERT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(Json::parse(server_.requests()[2].body)["id"], "654321");
  EXPECT_EQ(Json::parse(window_->events()[2].payload)["id"], 654321);
  EXPECT_EQ(logs_.messages(spdlog::level::debug, "kestrow::core").size(), 4u);
  EXPECT_EQ(logs_.messages(spdlog::level::err, "kestrow::core").size(), 1u);
  EXPECT_FALSE(watcher.ended());
}

// A replay the game left broken (here its first 120 bytes) fails its cycle
// only: nothing is copied, sent or emitted for it, and the next good replay
// is reported.
TEST_F(WatcherEndToEnd, ABrokenReplayFailsOnlyItsOwnCycle) {
  files_.write(match_, MatchLog{});
  const std::string whole = testing::read_file(files_.replay);
  RunningWatcher watcher(app_, options(), files_.replay.parent_path());
  ASSERT_TRUE(watcher.wait_watching());

  testing::write_file(files_.replay, whole.substr(0, 120));
  ASSERT_TRUE(logs_.wait_for(spdlog::level::err, "kestrow::core", 1, WAIT));
  EXPECT_THAT(logs_.messages(spdlog::level::err, "kestrow::core"),
              ElementsAre(::testing::StartsWith("Game cycle failed: ")));
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(window_->events(), IsEmpty());
  EXPECT_FALSE(fs::exists(files_.copy_of(123456, "2p_calderis_refinery")));
  EXPECT_FALSE(watcher.ended());

  testing::write_file(files_.replay, whole);
  ASSERT_TRUE(window_->wait_for_events(1, WAIT));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(Json::parse(server_.requests()[0].body)["id"], "123456");
  EXPECT_EQ(testing::read_file(files_.copy_of(123456, "2p_calderis_refinery")), whole);
  EXPECT_EQ(logs_.messages(spdlog::level::err, "kestrow::core").size(), 1u);
}

// A replay written for longer than the debounce time, piece by piece: the
// cycles while it is written may fail or send what the file held then, but
// once the writing stops the whole match is sent, and the watcher goes on.
TEST_F(WatcherEndToEnd, AReplayWrittenSlowlyIsSentWholeOnceTheWritingStops) {
  files_.write(match_, MatchLog{});
  const std::string whole = testing::read_file(files_.replay);
  RunningWatcher watcher(app_, options(), files_.replay.parent_path());
  ASSERT_TRUE(watcher.wait_watching());

  constexpr std::size_t PIECES = 16;
  {
    std::ofstream out(files_.replay, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < PIECES; ++i) {
      const std::size_t from = whole.size() * i / PIECES;
      const std::size_t to = whole.size() * (i + 1) / PIECES;
      out.write(whole.data() + from, static_cast<std::streamsize>(to - from));
      out.flush();
      std::this_thread::sleep_for(SHORT_TIMEOUT / 8);  // 16 pieces over twice the timeout
    }
  }

  // A report's Base64 text has the length of the whole replay's only when it
  // carries all of it: every earlier read saw a shorter start of it.
  const std::size_t whole_base64 = (whole.size() + 2) / 3 * 4;
  auto sent_whole = [&] {
    for (const auto& request : server_.requests())
      if (Json::parse(request.body)["replay"].get<std::string>().size() == whole_base64)
        return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + WAIT;
  while (!sent_whole() && std::chrono::steady_clock::now() < deadline)
    server_.wait_for_requests(server_.requests().size() + 1, 100ms);
  EXPECT_TRUE(sent_whole());
  EXPECT_FALSE(watcher.ended());
}

// With the real 5-second timeout: one write, one cycle, not before 5 s have
// passed. Removing the game's Playback folder then ends the watch itself,
// which ends the watcher with "Notify error" at the next poll.
TEST_F(WatcherEndToEnd, WithTheRealTimeoutOneWriteRunsOneCycle) {
  files_.write(match_, MatchLog{});
  WatcherOptions real = options();
  real.timeout = watch::DEBOUNCE_TIMEOUT;
  RunningWatcher watcher(app_, real, files_.replay.parent_path());
  ASSERT_TRUE(watcher.wait_watching());
  const auto written = std::chrono::steady_clock::now();
  files_.write_replay(match_);
  ASSERT_TRUE(window_->wait_for_events(1, WAIT));
  EXPECT_GE(std::chrono::steady_clock::now() - written, watch::DEBOUNCE_TIMEOUT);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_FALSE(watcher.ended());

  fs::remove_all(files_.replay.parent_path());
  auto result = watcher.wait_end();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), AppError::other("Notify error"));
  EXPECT_EQ(window_->events().size(), 1u);
}

}  // namespace
}  // namespace kestrow::core::watcher

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kestrow::testing::TempDir home("kestrow-watch-home");
  // Before the first use of the game-file paths: a home of our own, with no
  // user-dirs file, so Documents is $HOME/Documents.
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
  kestrow::core::watcher::home = &home;
  return RUN_ALL_TESTS();
}
