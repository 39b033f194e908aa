// The debounce rules on a simulated clock, and the channel that carries the
// debouncer's messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/debouncer.hpp"

namespace kestrow::core::watch {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const std::filesystem::path REPLAY = "/docs/Playback/temp.rec";
const std::filesystem::path OTHER = "/docs/Playback/other.rec";

// What one poll sent, at which simulated time (milliseconds since start).
struct Sent {
  long long at_ms;
  WatchMessage message;
};

// Drives a manual debouncer as its poll thread would: a poll every tick from
// the start, with the given changes recorded at their times in between.
class Simulation {
 public:
  explicit Simulation(Duration timeout = DEBOUNCE_TIMEOUT) {
    auto [tx, rx] = channel<WatchMessage>();
    rx_.emplace(std::move(rx));
    Debouncer::Options options;
    options.timeout = timeout;
    options.clock = [this] { return now_; };
    options.manual = true;
    debouncer_ = std::move(*Debouncer::create(std::move(options), std::move(tx)));
  }

  struct Change {
    long long at_ms;
    std::filesystem::path path = REPLAY;
  };

  // Runs polls until `until_ms`, recording `changes` (sorted by time) on the way.
  std::vector<Sent> run(const std::vector<Change>& changes, long long until_ms,
                        const std::vector<long long>& error_times_ms = {}) {
    std::vector<Sent> sent;
    const long long tick_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(debouncer_->poll_interval()).count();
    std::size_t next_change = 0;
    std::size_t next_error = 0;
    for (long long poll_ms = tick_ms; poll_ms <= until_ms; poll_ms += tick_ms) {
      while (next_change < changes.size() && changes[next_change].at_ms < poll_ms) {
        now_ = start_ + std::chrono::milliseconds(changes[next_change].at_ms);
        debouncer_->record_change(changes[next_change].path);
        ++next_change;
      }
      while (next_error < error_times_ms.size() && error_times_ms[next_error] < poll_ms) {
        debouncer_->record_error({"error at " + std::to_string(error_times_ms[next_error])});
        ++next_error;
      }
      now_ = start_ + std::chrono::milliseconds(poll_ms);
      debouncer_->step();
      while (auto message = rx_->recv_for(0s)) sent.push_back({poll_ms, std::move(*message)});
    }
    return sent;
  }

  std::unique_ptr<Debouncer>& debouncer() { return debouncer_; }
  Receiver<WatchMessage>& receiver() { return *rx_; }

 private:
  TimePoint start_ = TimePoint(1000h);
  TimePoint now_ = start_;
  std::optional<Receiver<WatchMessage>> rx_;
  std::unique_ptr<Debouncer> debouncer_;
};

std::vector<DebouncedEventKind> kinds(const std::vector<Sent>& sent) {
  std::vector<DebouncedEventKind> out;
  for (const auto& s : sent)
    if (const auto* batch = std::get_if<DebouncedBatch>(&s.message))
      for (const auto& e : *batch) out.push_back(e.kind);
  return out;
}

TEST(DebouncerTiming, PollIntervalIsAQuarterOfTheTimeoutUnlessGiven) {
  auto [tx, rx] = channel<WatchMessage>();
  Debouncer::Options options;
  options.manual = true;
  auto plain = Debouncer::create(options, tx);
  EXPECT_EQ((*plain)->poll_interval(), 1250ms);
  options.tick = 300ms;
  auto ticked = Debouncer::create(options, tx);
  EXPECT_EQ((*ticked)->poll_interval(), 300ms);
}

// The debounce scenarios: a single write, short bursts on either side of a
// poll, the 20-second stretch of changes, and the exact boundary.
struct BurstCase {
  const char* name;
  long long first_ms;
  long long last_ms;
  long long step_ms;
  std::vector<DebouncedEventKind> expected;
  long long first_event_ms;  // poll of the first event
};

class DebouncerBurst : public ::testing::TestWithParam<BurstCase> {};

std::vector<DebouncedEventKind> continuing_then_quiet(int continuing) {
  std::vector<DebouncedEventKind> out(static_cast<std::size_t>(continuing),
                                      DebouncedEventKind::Continuing);
  out.push_back(DebouncedEventKind::Quiet);
  return out;
}

TEST_P(DebouncerBurst, DeliversTheExpectedEvents) {
  const BurstCase& c = GetParam();
  std::vector<Simulation::Change> changes;
  for (long long t = c.first_ms; t <= c.last_ms; t += c.step_ms) changes.push_back({t});
  Simulation sim;
  const auto sent = sim.run(changes, c.last_ms + 20'000);
  EXPECT_EQ(kinds(sent), c.expected);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().at_ms, c.first_event_ms);
  for (const auto& s : sent) {  // one event per batch, every one for the replay
    const auto* batch = std::get_if<DebouncedBatch>(&s.message);
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ(batch->front().path, REPLAY);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebouncerBurst,
    ::testing::Values(
        // One write just after a poll: first poll at least 5 s later is 6.25 s.
        BurstCase{"SingleWrite", 1300, 1300, 1, {DebouncedEventKind::Quiet}, 7500},
        // One write just before a poll: due 5.05 s later, at 6.25 s.
        BurstCase{"SingleWriteBeforePoll", 1200, 1200, 1, {DebouncedEventKind::Quiet}, 6250},
        // A burst of 0.3 s that no poll splits: one quiet event.
        BurstCase{"ShortBurst", 100, 400, 50, {DebouncedEventKind::Quiet}, 6250},
        // A burst whose 5-s marks straddle a poll (6.25 s): continuing, then quiet.
        BurstCase{"ShortBurstAcrossPoll",
                  1200,
                  1300,
                  50,
                  {DebouncedEventKind::Continuing, DebouncedEventKind::Quiet},
                  6250},
        // Changes every 0.5 s for 20 s: continuing at every poll from 5 s to
        // 23.75 s (16 polls), then quiet at 25 s: 17 events.
        BurstCase{"TwentySeconds", 0, 20'000, 500, continuing_then_quiet(16), 5000},
        // A change exactly 5 s before a poll counts as quiet at that poll.
        BurstCase{"ExactBoundary", 1250, 1250, 1, {DebouncedEventKind::Quiet}, 6250}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(DebouncerRules, EverySingleChangeArrivesBetweenFiveAndSixAndAQuarterSeconds) {
  for (long long at = 0; at < 2500; at += 10) {
    Simulation sim;
    const auto sent = sim.run({{at}}, 12'000);
    ASSERT_EQ(sent.size(), 1u) << at;
    EXPECT_GE(sent[0].at_ms - at, 5000) << at;
    EXPECT_LE(sent[0].at_ms - at, 6250) << at;
  }
}

TEST(DebouncerRules, PathsAreDebouncedApartInFirstSeenOrder) {
  Simulation sim;
  // OTHER changes first, REPLAY keeps changing: OTHER goes quiet at 6.25 s,
  // REPLAY continues at the same poll.
  const auto sent = sim.run({{100, OTHER}, {1000}, {3000}, {5500}, {6000}}, 6250);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(std::get<DebouncedBatch>(sent[0].message),
              ElementsAre(DebouncedEvent{OTHER, DebouncedEventKind::Quiet},
                          DebouncedEvent{REPLAY, DebouncedEventKind::Continuing}));
}

TEST(DebouncerRules, ErrorsFollowTheBatchAsTheirOwnMessage) {
  Simulation sim;
  // A change at 0.1 s is due at 6.25 s; two errors before 1.25 s go out at
  // 1.25 s alone; one error before 6.25 s goes out after that poll's batch.
  const auto sent = sim.run({{100}}, 6250, {200, 300, 6000});
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].at_ms, 1250);
  EXPECT_EQ(std::get<WatchErrors>(sent[0].message).size(), 2u);
  EXPECT_EQ(sent[1].at_ms, 6250);
  EXPECT_TRUE(std::holds_alternative<DebouncedBatch>(sent[1].message));
  EXPECT_EQ(sent[2].at_ms, 6250);
  EXPECT_EQ(std::get<WatchErrors>(sent[2].message).size(), 1u);
  EXPECT_EQ(std::get<WatchErrors>(sent[2].message)[0].message, "error at 6000");
}

TEST(DebouncerRules, AQuietPathIsForgottenAndStartsAfresh) {
  Simulation sim;
  // Quiet at 6.25 s; a new change at 7 s has a new first-change time, so it
  // is not "continuing" at 7.5 s and goes quiet at 12.5 s.
  const auto sent = sim.run({{1000}, {7000}}, 15'000);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].at_ms, 6250);
  EXPECT_EQ(sent[1].at_ms, 12'500);
  EXPECT_THAT(kinds(sent), ElementsAre(DebouncedEventKind::Quiet, DebouncedEventKind::Quiet));
}

TEST(DebouncerThread, PollsOnItsOwnAndClosesTheChannelWhenDestroyed) {
  auto [tx, rx] = channel<WatchMessage>();
  Debouncer::Options options;
  options.timeout = 40ms;
  auto debouncer = std::move(*Debouncer::create(options, std::move(tx)));
  debouncer->record_change(REPLAY);
  auto message = rx.recv();  // blocks until the poll thread sends
  ASSERT_TRUE(message.has_value());
  EXPECT_THAT(std::get<DebouncedBatch>(*message),
              ElementsAre(DebouncedEvent{REPLAY, DebouncedEventKind::Quiet}));
  debouncer.reset();
  EXPECT_FALSE(rx.recv().has_value());
  EXPECT_TRUE(rx.closed());
}

TEST(Channel, ClosesWhenTheLastSenderIsGoneAndDrained) {
  auto [tx, rx] = channel<int>();
  {
    Sender<int> copy = tx;
    EXPECT_TRUE(copy.send(1));
    Sender<int> moved = std::move(tx);
    EXPECT_TRUE(moved.send(2));
  }
  // Messages sent before the close are still delivered, in order.
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.closed());
}

TEST(Channel, RecvWaitsForAnotherThreadAndSendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<std::string>();
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 1000; ++i) tx.send(std::to_string(i));
  });
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(rx.recv(), std::to_string(i));
  producer.join();
  EXPECT_EQ(rx.recv(), std::nullopt);

  auto [tx2, rx2] = channel<int>();
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send(1));
}

TEST(Channel, RecvForGivesNothingWhileOpenAndEmpty) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.recv_for(0s), std::nullopt);
  EXPECT_FALSE(rx.closed());
  tx.send(7);
  EXPECT_EQ(rx.recv_for(0s), 7);
}

}  // namespace
}  // namespace kestrow::core::watch
