/*
 * Keeps the debounce rules and the debouncer that drives them. The directory watch's callbacks
 * feed changes and errors into the rules under `mutex_`. A poll thread, or the owner calling
 * step() in manual mode, takes out what is due and sends it on the channel once the lock is
 * released. The destructor removes the watch, sets the stop flag and joins the thread, in that
 * order.
 */
#include "core/debouncer.hpp"

#include <algorithm>
#include <system_error>

#include "platform/platform.hpp"

namespace kestrow::core::watch {

void DebounceRules::add_change(const std::filesystem::path& path, TimePoint now) {
  // A linear search over one entry per path, so a repeated change of a known path only moves its
  // latest time and never adds a second entry.
  const auto known = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.path == path; });
  if (known != entries_.end()) {
    known->latest = now;
    return;
  }
  entries_.push_back({path, now, now});
}

void DebounceRules::add_error(WatchError error) { errors_.push_back(std::move(error)); }

DebounceRules::Poll DebounceRules::poll(TimePoint now) {
  Poll out;
  // erase_if keeps the order of the surviving entries. With a 5 s timeout, a first change at 0 s
  // and a latest at 3 s: a poll at 6 s gives Continuing and keeps the entry, and a poll at 8 s
  // gives Quiet and drops it.
  std::erase_if(entries_, [&](const Entry& e) {
    if (now - e.latest >= timeout_) {
      out.batch.push_back({e.path, DebouncedEventKind::Quiet});
      return true;
    }
    if (now - e.first >= timeout_) out.batch.push_back({e.path, DebouncedEventKind::Continuing});
    return false;
  });
  // exchange leaves `errors_` empty, so each error goes out in exactly one poll.
  out.errors = std::exchange(errors_, {});
  return out;
}

// Members initialise in declaration order (tick_, clock_, sender_, rules_), which this list
// follows. The default tick for a 5 s timeout is 1.25 s.
Debouncer::Debouncer(Options options, Sender<WatchMessage> sender)
    : tick_(options.tick.value_or(options.timeout / 4)),
      clock_(options.clock ? std::move(options.clock) : Clock([] { return SteadyClock::now(); })),
      sender_(std::move(sender)),
      rules_(options.timeout) {}

tembrook::Expected<std::unique_ptr<Debouncer>, WatchError> Debouncer::create(
    Options options, Sender<WatchMessage> sender) {
  // Read before `options` is moved into the constructor.
  const bool manual = options.manual;
  std::unique_ptr<Debouncer> debouncer(new Debouncer(std::move(options), std::move(sender)));
  if (!manual) {
    try {
      // The thread starts only after the object is fully built, and the raw pointer stays valid
      // because the destructor joins before the members go.
      debouncer->thread_ = std::thread([raw = debouncer.get()] { raw->run(); });
    } catch (const std::system_error& e) {
      return tembrook::unexpected(WatchError{e.what()});
    }
  }
  return debouncer;
}

Debouncer::~Debouncer() {
  // The directory watch first: once it is gone no callback can reach us.
  dir_watch_.reset();
  {
    // Setting `stop_` under `stop_mutex_` means run() cannot check the predicate and then miss
    // this notify.
    const std::lock_guard lock(stop_mutex_);
    stop_ = true;
  }
  stop_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

tembrook::Expected<void, WatchError> Debouncer::watch(const std::filesystem::path& file,
                                                      RecursiveMode /*mode*/) {
  auto watch = platform::DirWatch::watch_file(
      file,
      [this](const std::filesystem::path& path, platform::DirWatchChange) { record_change(path); },
      [this](WatchError error) { record_error(std::move(error)); });
  if (!watch) return tembrook::unexpected(std::move(watch).error());
  dir_watch_ = std::move(*watch);
  return {};
}

void Debouncer::record_change(const std::filesystem::path& path) {
  // The time is taken before locking, so waiting for the lock does not delay the change's stamp.
  const TimePoint now = clock_();
  const std::lock_guard lock(mutex_);
  rules_.add_change(path, now);
}

void Debouncer::record_error(WatchError error) {
  const std::lock_guard lock(mutex_);
  rules_.add_error(std::move(error));
}

void Debouncer::step() {
  const TimePoint now = clock_();
  DebounceRules::Poll due;
  {
    const std::lock_guard lock(mutex_);
    due = rules_.poll(now);
  }
  // The batch is sent before the errors of the same poll.
  if (!due.batch.empty()) sender_.send(std::move(due.batch));
  if (!due.errors.empty()) sender_.send(std::move(due.errors));
}

void Debouncer::run() {
  std::unique_lock lock(stop_mutex_);
  for (;;) {
    // Sleep one poll interval (woken early only to stop), then poll.
    if (stop_cv_.wait_for(lock, tick_, [&] { return stop_; })) return;
    lock.unlock();
    step();
    lock.lock();
  }
}

}  // namespace kestrow::core::watch
