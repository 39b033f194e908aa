// One game cycle on a game folder tree, the receive loop, and the watcher's
// start and end messages. No debounce and no waiting: everything runs on the
// test's thread.
#include <sodium.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/watcher.hpp"
#include "support/http_server.hpp"
#include "support/log_capture.hpp"
#include "support/recording_window.hpp"
#include "watch_fixture.hpp"

namespace kestrow::core::watcher {
namespace {

using ::testing::ElementsAre;
using testing::GameFiles;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MatchLog;
using testing::TempDir;
using Json = nlohmann::json;

// The server's whole answer. The emitted game's status carries this text unchanged, as checked
// below.
constexpr const char* OK_ANSWER = R"({"response":"ok"})";

// Returns a marker text instead of throwing, so a bad Base64 field shows up as an ordinary
// mismatch in EXPECT_EQ.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return "<not base64>";
  out.resize(size);
  return out;
}

// Each test gets a fresh fixture: a temporary folder with the game files under Documents, a local
// server that answers every request with OK_ANSWER, a window that records emissions, and a capture
// of log messages. dir_ is declared first, so it exists before files_ is built from its path.
class GameCycleTest : public ::testing::Test {
 protected:
  GameCycleTest()
      : files_(GameFiles::under(dir_.path() / "Documents")),
        server_([](const testing::HttpRequest&) {
          testing::HttpResponse answer;
          answer.body = OK_ANSWER;
          return answer;
        }) {}

  // Runs one game cycle synchronously on the test's thread, reporting to the fixture's server and
  // emitting to the recording window.
  Result<> cycle() { return run_game_cycle(files_.replay, files_.logfile, window_, url()); }
  std::string url() const { return server_.url("/vlq/vlq-report.php"); }

  TempDir dir_;
  GameFiles files_;
  tembrook::testing::MatchPlan match_;
  testing::HttpServer server_;
  testing::RecordingWindow window_;
  testing::LogCapture logs_;
};

TEST_F(GameCycleTest, ReportsCopiesAndEmitsTheMatch) {
  files_.write(match_, MatchLog{});
  // Read before the cycle, so the report, the copy and the emitted game can each be compared with
  // the same bytes.
  const std::string replay_bytes = testing::read_file(files_.replay);

  ASSERT_TRUE(cycle().has_value());

  // The report: one POST of the match with the whole replay attached.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/vlq/vlq-report.php");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The report holds the match id as the string "123456", while the event to the window below
  // holds it as the number 123456.
  const Json report = Json::parse(requests[0].body);
  EXPECT_EQ(report["id"], "123456");
  EXPECT_EQ(report["map"], "2p_calderis_refinery");
  EXPECT_EQ(report["frames"], 4321);
  EXPECT_EQ(report["aborted"], false);
  EXPECT_EQ(report["winner"], 0);  // Alice (team 0) won
  EXPECT_EQ(report["players"].size(), 2u);
  EXPECT_EQ(report["players"][1]["name"], "Bob");
  EXPECT_EQ(report["players"][1]["steam_id"], testing::steam_id_of(1));
  EXPECT_FALSE(report["actions"].empty());
  // The report carries the whole replay file as Base64 text.
  EXPECT_EQ(base64_decode(report["replay"]), replay_bytes);

  // The copy beside the replay.
  EXPECT_EQ(testing::read_file(files_.copy_of(123456, "2p_calderis_refinery")), replay_bytes);

  // The game to the window, with the server's answer and without the replay.
  const auto events = window_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "new-game");
  const Json game = Json::parse(events[0].payload);
  EXPECT_EQ(game["id"], 123456);
  EXPECT_EQ(game["status"], OK_ANSWER);
  // Once the report was accepted, the event carries no replay.
  EXPECT_TRUE(game["replay"].is_null());
  EXPECT_EQ(game["players"][0]["status"], "Won");
  EXPECT_EQ(game["players"][1]["status"], "Killed");
  // The map path keeps its backslashes as written in the game's data.
  EXPECT_EQ(game["map"]["path"], "DATA:maps\\pvp\\2p_calderis_refinery");

  // The cycle writes exactly one debug message to the kestrow::core logger.
  EXPECT_THAT(logs_.messages(spdlog::level::debug, "kestrow::core"),
              ElementsAre("Received a replay file notify event"));
}

TEST_F(GameCycleTest, TheLastGameOfTheLogIsTheOneReported) {
  // Three earlier games and ten thousand bytes of noise come before match 900 in the log, and only
  // that last game is reported.
  files_.write(match_, MatchLog{.match_id = 900, .earlier_games = 3, .noise_bytes = 10'000});
  ASSERT_TRUE(cycle().has_value());
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(Json::parse(server_.requests()[0].body)["id"], "900");
}

TEST_F(GameCycleTest, AnUnreachableServerIsNoErrorAndTheGameKeepsItsReplay) {
  files_.write(match_, MatchLog{});
  // With the server stopped the report fails, but the cycle still succeeds and emits the game.
  server_.stop();
  ASSERT_TRUE(cycle().has_value());
  const auto events = window_.events();
  ASSERT_EQ(events.size(), 1u);
  const Json game = Json::parse(events[0].payload);
  // status is a string holding JSON, so it is parsed again. The failed report puts an "error"
  // member in it, and the event keeps the replay as Base64.
  EXPECT_TRUE(Json::parse(game["status"].get<std::string>()).contains("error"));
  EXPECT_EQ(base64_decode(game["replay"]), testing::read_file(files_.replay));
}

// Nothing remembers a match already handled: a second cycle reports and emits again, with an
// identical payload.
TEST_F(GameCycleTest, TwoCyclesForTheSameMatchDoEverythingTwice) {
  files_.write(match_, MatchLog{});
  ASSERT_TRUE(cycle().has_value());
  ASSERT_TRUE(cycle().has_value());
  EXPECT_EQ(server_.requests().size(), 2u);
  const auto events = window_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, events[1].payload);
}

TEST_F(GameCycleTest, AReplayPathThatIsNotUtf8StillWorks) {
  // Assigning files_ moves the game files to a folder whose name has bytes that are not valid
  // UTF-8. cycle reads files_, so the whole cycle runs on those paths.
  files_ = GameFiles::under(dir_.path() / "Dokumente\xff\xfe");
  files_.write(match_, MatchLog{});
  ASSERT_TRUE(cycle().has_value());
  EXPECT_EQ(window_.events().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(files_.copy_of(123456, "2p_calderis_refinery")));
}

// Every step that can fail ends the cycle with its own error, and nothing is
// copied, sent or emitted after it.
struct FailureCase {
  const char* name;
  std::function<void(const GameFiles&, tembrook::testing::MatchPlan&)> arrange;
  AppError::Kind kind;
  // An empty text matches any error text, so only the kind is checked.
  std::string text;  // a part of the error's text
  bool sent;         // the report went out before the failure
};

// Reuses GameCycleTest's fixture, so each case gets its own folder, server and window.
class GameCycleFailure : public GameCycleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GameCycleFailure, EndsWithTheStepsErrorAndEmitsNothing) {
  const auto& c = GetParam();
  c.arrange(files_, match_);
  auto result = cycle();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, c.kind);
  EXPECT_THAT(result.error().text, HasSubstr(c.text));
  EXPECT_EQ(server_.requests().size(), c.sent ? 1u : 0u);
  EXPECT_THAT(window_.events(), IsEmpty());
  // A failure before the report must also leave no copy, and every entry in the replay's folder
  // other than temp.rec counts as one. The folder's existence is checked first because
  // directory_iterator throws on a missing folder.
  if (!c.sent) {
    std::size_t copies = 0;
    if (std::filesystem::exists(files_.replay.parent_path()))
      for (const auto& entry : std::filesystem::directory_iterator(files_.replay.parent_path()))
        copies += entry.path().filename() != "temp.rec";
    EXPECT_EQ(copies, 0u);
  }
}

// Every case here fails before the report goes out. NoLog writes only the replay, so the log file
// is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameCycleFailure,
    ::testing::Values(FailureCase{"NoLog", [](const GameFiles& f, auto& m) { f.write_replay(m); },
                                  AppError::Kind::LogfileNotFound, "", false},
                      FailureCase{"LogWithoutGame",
                                  [](const GameFiles& f, auto& m) {
                                    f.write_replay(m);
                                    // A log with a profile line but no game in it.
                                    testing::write_file(f.logfile,
                                                        "Found profile: /steam/1\nnothing else\n");
                                  },
                                  AppError::Kind::Core,
                                  "Could not get last game from list of games in logfile", false},
                      FailureCase{"LogThatDoesNotParse",
                                  [](const GameFiles& f, auto& m) {
                                    f.write(m, {});
                                    // Appending a line of another shape to a valid log makes
                                    // parsing end with the error about more than one game.
                                    std::ofstream(f.logfile, std::ios::app)
                                        << "PlayerInfo of another shape\n";
                                  },
                                  AppError::Kind::LogfileParse, "Found more than 1 game to parse",
                                  false},
                      FailureCase{"NoReplay",
                                  [](const GameFiles& f, auto& m) {
                                    f.write(m, {});
                                    // Removing the replay after writing a valid log makes reading
                                    // it fail with the system's text, which holds "(os error 2)".
                                    std::filesystem::remove(f.replay);
                                  },
                                  AppError::Kind::Other, "(os error 2)", false},
                      FailureCase{"ReplayThatIsNotOne",
                                  [](const GameFiles& f, auto& m) {
                                    f.write(m, {});
                                    // 4096 bytes of 'x' in place of the replay make it unreadable
                                    // as a replay, and any text of kind Other is accepted.
                                    testing::write_file(f.replay, std::string(4096, 'x'));
                                  },
                                  AppError::Kind::Other, "", false},
                      FailureCase{"MapNameThatIsNoFileName",
                                  [](const GameFiles& f, auto& m) {
                                    // A backslash in the map name makes the copy fail. With sent
                                    // false, this case shows that the copy is attempted before the
                                    // report goes out.
                                    m.map_name = "sub\\folder";
                                    f.write(m, {});
                                  },
                                  AppError::Kind::Core, "Could not copy replay file", false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// When emitting fails, the cycle ends with an Other error carrying exactly the window's text. The
// report has already gone out, so emission comes after it.
TEST_F(GameCycleTest, AFailedEmissionEndsTheCycleWithTheShellsText) {
  files_.write(match_, MatchLog{});
  window_.fail_emits("the window is gone");
  auto result = cycle();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AppError::other("the window is gone"));
  EXPECT_EQ(server_.requests().size(), 1u);  // the report went out before
}

// The receive loop on a scripted channel.
struct LoopCase {
  const char* name;
  std::vector<watch::WatchMessage> messages;
  int fail_at_cycle;  // 1-based; 0: no cycle fails
  // Includes the cycle run by the trailing batch(1) the test adds, when the loop reaches it.
  int expected_cycles;
  // nullopt means the loop must end with success.
  std::optional<AppError> expected_error;
};

// Holds `events` quiet events for one path. The cycle counts below run one cycle per event, so
// batch(3) counts for three.
watch::DebouncedBatch batch(std::size_t events) {
  return watch::DebouncedBatch(events, {"/p/temp.rec", watch::DebouncedEventKind::Quiet});
}

class ReceiveLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ReceiveLoop, RunsOneCyclePerEventUntilTheEnd) {
  const auto& c = GetParam();
  testing::LogCapture logs;
  auto [sender, receiver] = watch::channel<watch::WatchMessage>();
  for (const auto& m : c.messages) sender.send(m);
  sender.send(batch(1));  // runs a cycle more unless the loop has ended
  { auto closing = std::move(sender); }
  // Moving the sender into the block above, which ends at once, destroys the last sender. The
  // channel then closes after the queued messages, and the loop can end.
  int cycles = 0;
  auto result = receive_loop(receiver, [&]() -> Result<> {
    ++cycles;
    // Only the cycle numbered fail_at_cycle fails, and its error's text appears inside the logged
    // message checked below.
    if (cycles == c.fail_at_cycle) return fail(AppError::core("cycle failed"));
    return {};
  });
  if (c.expected_error) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *c.expected_error);
  } else {
    EXPECT_TRUE(result.has_value());
  }
  EXPECT_EQ(cycles, c.expected_cycles);
  // Only a failed cycle is logged here; the watcher's end is logged by its caller.
  if (c.fail_at_cycle > 0)
    EXPECT_THAT(logs.messages(spdlog::level::err, "kestrow::core"),
                ElementsAre("Game cycle failed: cycle failed; the watcher goes on with the next "
                            "change"));
  else
    EXPECT_THAT(logs.messages(spdlog::level::err, "kestrow::core"), IsEmpty());
}

// Cycle counts include the trailing batch(1): ClosedChannel runs 1+2+1 = 4 and FailureMidBatch
// 3+1+1 = 5. Watch errors end the loop before that batch, which leaves 1.
INSTANTIATE_TEST_SUITE_P(Cases, ReceiveLoop,
                         ::testing::Values(
                             // A closed channel ends the loop with success after all it held.
                             LoopCase{"ClosedChannel", {batch(1), batch(2)}, 0, 4, std::nullopt},
                             // A failing cycle ends only itself: the rest of its batch and every
                             // later batch still run.
                             LoopCase{"FailureMidBatch", {batch(3), batch(1)}, 2, 5, std::nullopt},
                             LoopCase{"FailureBeforeWatchErrors",
                                      {batch(1), watch::WatchErrors{{"a"}}},
                                      1,
                                      1,
                                      AppError::other("Notify error")},
                             // Watch errors end it with "Notify error", whatever they say.
                             LoopCase{"WatchErrors",
                                      {batch(1), watch::WatchErrors{{"a"}, {"b"}}},
                                      0,
                                      1,
                                      AppError::other("Notify error")}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The app's only window is labelled "other", so the single main-window lookup finds nothing. The
// watcher then fails at once and logs the error itself with the "Match watcher stopped:" prefix.
TEST(WatcherStart, WithoutTheMainWindowItEndsAtOnceAndSaysWhy) {
  testing::LogCapture logs;
  auto app = std::make_shared<testing::RecordingAppHandle>(
      std::vector<std::shared_ptr<Window>>{std::make_shared<testing::RecordingWindow>("other")});
  auto result = watch_replay_file(app);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            AppError::other("Could not acquire main window handle. This is unrecoverable"));
  EXPECT_EQ(app->lookups(), 1u);
  EXPECT_THAT(logs.messages(spdlog::level::err, "kestrow::core"),
              ElementsAre("Match watcher stopped: Could not acquire main window handle. This is "
                          "unrecoverable"));
}

TEST(WatcherEnd, EveryKindOfErrorHasItsMessage) {
  // ending_message puts "Match watcher stopped: " before a text for each kind. Core and Other keep
  // their own text, the two not-found kinds have fixed wording, and a parse error wraps its
  // detail.
  const std::pair<AppError, std::string> cases[] = {
      {AppError::core("Could not copy replay file"),
       "Match watcher stopped: Could not copy replay file"},
      {AppError::logfile_not_found(), "Match watcher stopped: the game's log file was not found"},
      {AppError::logfile_parse("Found more than 1 game to parse"),
       "Match watcher stopped: the game's log could not be parsed: Found more than 1 game to "
       "parse"},
      {AppError::replay_not_found(), "Match watcher stopped: the replay file was not found"},
      {AppError::other("Notify error"), "Match watcher stopped: Notify error"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(ending_message(error), text);
  // cycle_failure_message uses the same wording for the error, placed between "Game cycle failed:
  // " and "; the watcher goes on with the next change".
  EXPECT_EQ(cycle_failure_message(AppError::logfile_parse("Found more than 1 game to parse")),
            "Game cycle failed: the game's log could not be parsed: Found more than 1 game to "
            "parse; the watcher goes on with the next change");
}

}  // namespace
}  // namespace kestrow::core::watcher
