// The match watcher's parts: the start, the receive loop and one game cycle.
// watch_replay_file (core/mod.hpp) runs them with the built-in settings;
// tests and benchmarks run them with their own timeout and endpoint.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/debouncer.hpp"
#include "core/mod.hpp"
#include "core/window.hpp"

namespace kestrow::core::watcher {

inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view NO_WINDOW_TEXT =
    "Could not acquire main window handle. This is unrecoverable";
inline constexpr std::string_view NO_LAST_GAME_TEXT =
    "Could not get last game from list of games in logfile";
inline constexpr std::string_view NOTIFY_EVENT_TEXT = "Received a replay file notify event";

struct WatcherOptions {
  watch::Duration timeout = watch::DEBOUNCE_TIMEOUT;
  // The report endpoint; REPORT_URL when not given.
  std::optional<std::string> report_url;
  // Called once the watch is set up, before the first receive (tests wait
  // for it before they change the file).
  std::function<void()> on_watching;
};

// watch_replay_file with these options: the whole watcher, including the one
// ERROR line about the error that ended it.
Result<> watch_replay_file_with(std::shared_ptr<AppHandle> app, const WatcherOptions& options);

// Receives until the channel closes (success) or watch errors arrive
// ("Notify error"), running `cycle` once per event. A cycle that fails is
// logged at ERROR and the loop goes on with the next event.
Result<> receive_loop(watch::Receiver<watch::WatchMessage>& receiver,
                      const std::function<Result<>()>& cycle);

// One game cycle: log, last game, replay, game record, copy, attachment,
// report upload, "new-game" to the window.
Result<> run_game_cycle(const std::filesystem::path& replay_path,
                        const std::filesystem::path& logfile_path, Window& window,
                        const std::optional<std::string>& report_url = std::nullopt);

// The replay path as the text the replay reader opens.
std::string replay_path_text(const std::filesystem::path& path);

// The ERROR line written when the watcher ends with `error`.
std::string ending_message(const AppError& error);

// The ERROR line written when a game cycle fails with `error`.
std::string cycle_failure_message(const AppError& error);

}  // namespace kestrow::core::watcher
