// Test stand-ins for the shell: a window that records the events emitted to
// it, and an application handle that hands out such windows by label.
//
//   auto window = std::make_shared<kestrow::testing::RecordingWindow>("main");
//   kestrow::testing::RecordingAppHandle app({window});
//   ... run code that emits to app.get_window("main") ...
//   ASSERT_TRUE(window->wait_for_events(1, std::chrono::seconds(10)));
//   EXPECT_EQ(window->events()[0].name, "new-game");
//
// Both are safe to use from several threads (the watcher emits from its own).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/window.hpp"

namespace kestrow::testing {

struct EmittedEvent {
  std::string name;
  std::string payload;
};

class RecordingWindow : public core::Window {
 public:
  explicit RecordingWindow(std::string label = "main") : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  // Records the event, or, after fail_emits(), records nothing and returns
  // that error.
  tembrook::Expected<void, core::ShellError> emit(std::string_view name,
                                                  std::string payload) override {
    {
      const std::lock_guard lock(mutex_);
      if (failure_) return tembrook::unexpected(*failure_);
      events_.push_back({std::string(name), std::move(payload)});
    }
    changed_.notify_all();
    return {};
  }

  // Every later emit fails with this error (the shell's error text).
  void fail_emits(std::string message) {
    const std::lock_guard lock(mutex_);
    failure_ = core::ShellError{std::move(message)};
  }

  std::vector<EmittedEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until at least `count` events were recorded or `timeout` passed.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

 private:
  std::string label_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
  std::optional<core::ShellError> failure_;
};

// Finds the given windows by their labels; counts the lookups.
class RecordingAppHandle : public core::AppHandle {
 public:
  explicit RecordingAppHandle(std::vector<std::shared_ptr<core::Window>> windows = {})
      : windows_(std::move(windows)) {}

  std::shared_ptr<core::Window> get_window(std::string_view label) const override {
    const std::lock_guard lock(mutex_);
    ++lookups_;
    for (const auto& window : windows_)
      if (window->label() == label) return window;
    return nullptr;
  }

  std::size_t lookups() const {
    const std::lock_guard lock(mutex_);
    return lookups_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<core::Window>> windows_;
  mutable std::size_t lookups_ = 0;
};

}  // namespace kestrow::testing
