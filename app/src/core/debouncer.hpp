// The debounced watch of the replay file and the channel that carries its
// messages to the watcher thread.
//
// A change of a watched file is delivered once the file has seen no further
// change for the debounce timeout (a "quiet" event); while the file keeps
// changing for longer than the timeout after its first change, a "continuing"
// event is delivered at every poll. The debouncer polls on a thread of its
// own; the events of one poll go out as one batch, followed by the watch
// errors gathered since the poll before, as a separate message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/mod.hpp"

namespace kestrow::platform {
class DirWatch;
}

namespace kestrow::core::watch {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Duration = SteadyClock::duration;

inline constexpr Duration DEBOUNCE_TIMEOUT = std::chrono::seconds(5);

// ---------------------------------------------------------------------------
// Channel: an unbounded multi-producer, single-consumer queue. std has none;
// a mutex, a condition variable and a deque are all it needs.
//
// Sending never blocks. Receiving blocks until a message arrives; once every
// Sender is gone and the queue is drained, the channel is closed and recv()
// returns nothing. Sending after the Receiver is gone fails (returns false).

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      const std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiving end is gone; the message is dropped then.
  bool send(T message) {
    if (!state_) return false;
    {
      const std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return true;
  }

 private:
  void release() noexcept {
    if (!state_) return;
    bool last = false;
    {
      const std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    const std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  // The next message; nothing once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

  // As recv(), but gives up after `timeout` (nothing then; see closed()).
  std::optional<T> recv_for(Duration timeout) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout,
                           [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

  // True once every Sender is gone and no message is left.
  bool closed() const {
    const std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->queue.empty();
  }

 private:
  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// ---------------------------------------------------------------------------
// Messages.

enum class DebouncedEventKind {
  Quiet,       // no change for the timeout
  Continuing,  // still changing after the timeout
};

struct DebouncedEvent {
  std::filesystem::path path;
  DebouncedEventKind kind = DebouncedEventKind::Quiet;
  friend bool operator==(const DebouncedEvent&, const DebouncedEvent&) = default;
};

using DebouncedBatch = std::vector<DebouncedEvent>;
using WatchErrors = std::vector<WatchError>;
// One channel message: a batch of events, or the watch errors of one poll.
using WatchMessage = std::variant<DebouncedBatch, WatchErrors>;

// ---------------------------------------------------------------------------
// The debounce rules, without threads or clocks: changes and errors go in
// with their time, polls take out what is due at a given time.

class DebounceRules {
 public:
  explicit DebounceRules(Duration timeout) : timeout_(timeout) {}

  // A change of `path` at `now`: a new path keeps `now` as its first and its
  // latest change; a known path updates only its latest change.
  void add_change(const std::filesystem::path& path, TimePoint now);
  void add_error(WatchError error);

  struct Poll {
    DebouncedBatch batch;  // in the order the paths were first seen
    WatchErrors errors;    // gathered since the poll before
  };
  // For each kept path: latest change at least `timeout` old -> quiet event,
  // path forgotten; else first change at least `timeout` old -> continuing
  // event, path kept with both times unchanged; else nothing.
  Poll poll(TimePoint now);

  std::size_t pending_paths() const { return entries_.size(); }

 private:
  struct Entry {
    std::filesystem::path path;
    TimePoint first;
    TimePoint latest;
  };
  Duration timeout_;
  std::vector<Entry> entries_;  // one per watched file: a list beats a map here
  WatchErrors errors_;
};

// ---------------------------------------------------------------------------
// The debouncer: the rules behind a lock, fed by a directory watch, polled by
// a thread of its own that sends on the channel.

enum class RecursiveMode { Recursive, NonRecursive };

class Debouncer {
 public:
  using Clock = std::function<TimePoint()>;

  struct Options {
    Duration timeout = DEBOUNCE_TIMEOUT;
    std::optional<Duration> tick;  // poll interval; a quarter of the timeout when not given
    Clock clock;                   // time stamps of changes and polls; steady clock when empty
    bool manual = false;           // no poll thread: the owner calls step() (tests)
  };

  // Starts the poll thread (unless manual). Fails when it cannot be started.
  static tembrook::Expected<std::unique_ptr<Debouncer>, WatchError> create(
      Options options, Sender<WatchMessage> sender);

  // Stops the directory watch and the poll thread (both are woken and
  // joined; neither can be in a long wait), then releases the sending end.
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  // Watches one file: changes of its own path reach record_change. The mode
  // has no effect on a file.
  tembrook::Expected<void, WatchError> watch(const std::filesystem::path& file, RecursiveMode mode);

  void record_change(const std::filesystem::path& path);
  void record_error(WatchError error);

  // One poll at the clock's current time: sends the batch (when it holds an
  // event), then the errors (when there is one).
  void step();

  Duration poll_interval() const { return tick_; }

 private:
  Debouncer(Options options, Sender<WatchMessage> sender);
  void run();

  Duration tick_;
  Clock clock_;
  Sender<WatchMessage> sender_;

  std::mutex mutex_;
  DebounceRules rules_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  std::thread thread_;
  std::unique_ptr<platform::DirWatch> dir_watch_;
};

}  // namespace kestrow::core::watch
