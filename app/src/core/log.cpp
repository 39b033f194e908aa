/*
 * Hands out named spdlog loggers, each made and registered on first request, all writing into one
 * process-wide fan-out sink; loggers pass every level, leaving filtering to the sinks.
 */
#include "core/log.hpp"

#include <mutex>
#include <spdlog/spdlog.h>
#include <string>

namespace kestrow::log {

std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks() {
  static const auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return dist;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  static std::mutex mutex;
  // Holding the lock across lookup and registration stops two first callers of one target from
  // both creating and registering it.
  const std::lock_guard lock(mutex);
  const std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, sinks());
  logger->set_level(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace kestrow::log
