// The core of the back end: its one error type, the two game-file paths and
// the match watcher that drives every game cycle.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/errors.hpp"
#include "tembrook/expected.hpp"

namespace kestrow::core {

// The program's error. Core, LogfileParse and Other carry a message text;
// LogfileNotFound and ReplayNotFound carry none. It has no text form: nothing
// prints or shows it (the watcher logs its ending reason itself).
struct AppError {
  enum class Kind { Core, LogfileNotFound, LogfileParse, ReplayNotFound, Other };
  Kind kind = Kind::Other;
  std::string text;

  static AppError core(std::string text) { return {Kind::Core, std::move(text)}; }
  static AppError logfile_not_found() { return {Kind::LogfileNotFound, {}}; }
  static AppError logfile_parse(std::string text) { return {Kind::LogfileParse, std::move(text)}; }
  static AppError replay_not_found() { return {Kind::ReplayNotFound, {}}; }
  static AppError other(std::string text) { return {Kind::Other, std::move(text)}; }

  friend bool operator==(const AppError&, const AppError&) = default;
};

template <class T = void>
using Result = tembrook::Expected<T, AppError>;

inline tembrook::Unexpected<AppError> fail(AppError e) { return {std::move(e)}; }

// Errors of platform facilities, each reduced to its display text. The file
// system's and the file watch's come from the platform layer below the core.
using platform::IoError;
using platform::WatchError;
struct Utf8Error {
  std::string message;
  const std::string& what() const { return message; }
};
struct ShellError {
  std::string message;
  const std::string& what() const { return message; }
};
struct HttpError {
  std::string message;
  const std::string& what() const { return message; }
};

// Conversions into AppError::Other. Each consumes its source error.
AppError from_io_error(IoError e);
AppError from_utf8_error(Utf8Error e);
AppError from_shell_error(ShellError e);
AppError from_http_error(HttpError e);
AppError from_watch_errors(std::vector<WatchError> errors);  // always "Notify error"

inline constexpr std::string_view REPLAY_RELATIVE =
    "My Games\\Dawn of War II - Retribution\\Playback\\temp.rec";
inline constexpr std::string_view LOGFILE_RELATIVE =
    "My Games\\Dawn of War II - Retribution\\Logfiles\\warnings.txt";

// The game's replay file and log file under the user's Documents folder. Each
// is built once per process on first use (thread-safe); nullptr when the
// Documents folder cannot be obtained, in which case nothing is built.
const std::filesystem::path* REPLAY_PATH();
const std::filesystem::path* LOGFILE_PATH();

class AppHandle;  // core/window.hpp

// The body of the watcher thread: watches the replay file and runs one game
// cycle for every change the debounced watch delivers; a failed cycle is
// logged and the watcher goes on. Returns success when the watch's channel
// closes, else the start or watch error that ended it (logged once).
Result<> watch_replay_file(std::shared_ptr<AppHandle> app);

// Joins a Documents folder and one of the relative parts above with the
// platform's separator (no doubled separator after a trailing one).
std::filesystem::path join_game_path(const std::filesystem::path& documents,
                                     std::string_view relative);

}  // namespace kestrow::core
