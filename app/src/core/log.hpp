// Logging targets. Every event has a level, a target (the module path of the
// code that logs it, e.g. "kestrow::core::logfile") and a message.
//
// All loggers write into one shared fan-out sink; the program entry attaches
// the standard-output subscriber (INFO and above), tests attach a capturing
// sink. Loggers themselves pass every level; the sinks filter.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace kestrow::log {

inline constexpr std::string_view CORE = "kestrow::core";
inline constexpr std::string_view LOGFILE = "kestrow::core::logfile";
inline constexpr std::string_view GAME = "kestrow::core::game";

// The logger of a target, made on first use. Thread-safe.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The fan-out sink that every logger writes to.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks();

}  // namespace kestrow::log
