// The match watcher: the body of the watcher thread. It finds the window,
// checks the two game files, watches the replay file and runs one game cycle
// per debounced change. A failed cycle is logged and ends only itself; the
// watcher ends when its start fails, the watch reports errors or the
// channel closes.
#include "core/watcher.hpp"

#include <utility>
#include <variant>

#include "core/game.hpp"
#include "core/log.hpp"
#include "core/logfile.hpp"
#include "platform/platform.hpp"
#include "tembrook/replay.hpp"

namespace kestrow::core {

namespace watcher {

namespace {

Result<> watch_until_end(std::shared_ptr<AppHandle> app, const WatcherOptions& options) {
  // The window, looked up once; nothing else is touched without it.
  const std::shared_ptr<Window> window = app->get_window(MAIN_WINDOW);
  if (!window) return fail(AppError::other(std::string(NO_WINDOW_TEXT)));

  // The channel; its sending end goes to the debouncer below.
  auto [sender, receiver] = watch::channel<watch::WatchMessage>();

  // The log file first, then the replay (first uses build the paths).
  // Without a Documents folder neither path exists.
  const std::filesystem::path* logfile = LOGFILE_PATH();
  if (logfile == nullptr || !platform::exists(*logfile)) return fail(AppError::logfile_not_found());
  const std::filesystem::path* replay = REPLAY_PATH();
  if (replay == nullptr || !platform::exists(*replay)) return fail(AppError::replay_not_found());

  // Private copies, replay first.
  const std::filesystem::path replay_path = *replay;
  const std::filesystem::path logfile_path = *logfile;

  // The debounced watch of the replay file.
  watch::Debouncer::Options debounce;
  debounce.timeout = options.timeout;
  auto debouncer = watch::Debouncer::create(std::move(debounce), std::move(sender));
  if (!debouncer) return fail(AppError::other(std::move(debouncer).error().message));
  if (auto watching = (*debouncer)->watch(replay_path, watch::RecursiveMode::Recursive); !watching)
    return fail(AppError::other(std::move(watching).error().message));
  if (options.on_watching) options.on_watching();

  auto result = receive_loop(receiver, [&] {
    return run_game_cycle(replay_path, logfile_path, *window, options.report_url);
  });
  // Leaving here stops the debouncer and its directory watch (which closes
  // the channel's sending end), then releases the receiving end.
  return result;
}

}  // namespace

Result<> watch_replay_file_with(std::shared_ptr<AppHandle> app, const WatcherOptions& options) {
  auto result = watch_until_end(std::move(app), options);
  if (!result) log::get(log::CORE)->error(ending_message(result.error()));
  return result;
}

Result<> receive_loop(watch::Receiver<watch::WatchMessage>& receiver,
                      const std::function<Result<>()>& cycle) {
  for (;;) {
    std::optional<watch::WatchMessage> message = receiver.recv();
    if (!message) return {};  // the channel closed
    if (auto* errors = std::get_if<watch::WatchErrors>(&*message))
      return fail(from_watch_errors(std::move(*errors)));
    // One cycle per event; the event itself is not looked at. A cycle may
    // read a replay the game is still writing or left broken, or a log that
    // holds no game yet: its error ends that cycle only, and the next change
    // of the replay runs a fresh one, so no later match is lost.
    for (std::size_t i = 0; i < std::get<watch::DebouncedBatch>(*message).size(); ++i)
      if (auto done = cycle(); !done)
        log::get(log::CORE)->error(cycle_failure_message(done.error()));
  }
}

std::string replay_path_text(const std::filesystem::path& path) {
  // Linux paths are byte strings, and the reader opens the text it is given
  // as such: handing it the native bytes opens the right file even when they
  // are not valid UTF-8, where any Unicode rendering would name another file.
  return path.native();
}

Result<> run_game_cycle(const std::filesystem::path& replay_path,
                        const std::filesystem::path& logfile_path, Window& window,
                        const std::optional<std::string>& report_url) {
  log::get(log::CORE)->debug(NOTIFY_EVENT_TEXT);

  // The log: read and parsed afresh; only a copy of its last game is kept.
  logfile::LogGame last_game;
  {
    logfile::Logfile log;
    if (auto read = logfile::read_logfile(log, logfile_path); !read) return read;
    if (auto parsed = logfile::parse_logfile(log); !parsed) return parsed;
    if (log.games.empty()) return fail(AppError::core(std::string(NO_LAST_GAME_TEXT)));
    last_game = std::move(log.games.back());
  }

  game::Game game = game::Game::default_game();
  {
    auto replay = tembrook::read_replay(replay_path_text(replay_path));
    if (!replay) return fail(AppError::other(replay.error().what()));
    game::fill_game(game, std::move(*replay), last_game);
  }  // what fill_game left of the replay is released here

  if (auto copied = game::copy_replay(game, replay_path); !copied) return copied;
  if (auto attached = game::attach_replay(game, replay_path); !attached) return attached;
  if (auto uploaded =
          report_url ? game::upload_report_to(game, *report_url) : game::upload_report(game);
      !uploaded)
    return uploaded;
  if (auto emitted = game::emit_new_game(game, window); !emitted)
    return fail(from_shell_error(std::move(emitted).error()));
  return {};
}

namespace {

// The error as the log says it, after "stopped: " or "failed: ".
std::string describe(const AppError& error) {
  switch (error.kind) {
    case AppError::Kind::Core:
    case AppError::Kind::Other:
      return error.text;
    case AppError::Kind::LogfileNotFound:
      return "the game's log file was not found";
    case AppError::Kind::LogfileParse:
      return "the game's log could not be parsed: " + error.text;
    case AppError::Kind::ReplayNotFound:
      return "the replay file was not found";
  }
  return error.text;
}

}  // namespace

std::string ending_message(const AppError& error) {
  return "Match watcher stopped: " + describe(error);
}

std::string cycle_failure_message(const AppError& error) {
  return "Game cycle failed: " + describe(error) + "; the watcher goes on with the next change";
}

}  // namespace watcher

Result<> watch_replay_file(std::shared_ptr<AppHandle> app) {
  return watcher::watch_replay_file_with(std::move(app), watcher::WatcherOptions{});
}

}  // namespace kestrow::core
