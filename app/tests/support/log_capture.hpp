// Captures the log events of the program's loggers for assertions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/log.hpp"

namespace kestrow::testing {

struct LogEvent {
  spdlog::level::level_enum level;
  std::string target;
  std::string message;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogEvent> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until `count` events of one level and target were captured, or
  // `timeout` passed; true when they were.
  bool wait_for(spdlog::level::level_enum level, const std::string& target, std::size_t count,
                std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return logged_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const auto& e : events_) seen += e.level == level && e.target == target;
      return seen >= count;
    });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    events_.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                       std::string(msg.payload.data(), msg.payload.size())});
    logged_.notify_all();
  }
  void flush_() override {}

 private:
  std::vector<LogEvent> events_;
  std::condition_variable logged_;
};

// Attaches a capturing sink to every logger for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<CaptureSink>()) { log::sinks()->add_sink(sink_); }
  ~LogCapture() { log::sinks()->remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEvent> events() const { return sink_->events(); }
  // Events of one level and target, messages only.
  std::vector<std::string> messages(spdlog::level::level_enum level,
                                    const std::string& target) const {
    std::vector<std::string> out;
    for (const auto& e : sink_->events())
      if (e.level == level && e.target == target) out.push_back(e.message);
    return out;
  }
  void clear() { sink_->clear(); }
  bool wait_for(spdlog::level::level_enum level, const std::string& target, std::size_t count,
                std::chrono::milliseconds timeout) const {
    return sink_->wait_for(level, target, count, timeout);
  }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace kestrow::testing
