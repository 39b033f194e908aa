#include "core/mod.hpp"

#include <optional>

#include "platform/platform.hpp"

namespace kestrow::core {

AppError from_io_error(IoError e) { return AppError::other(std::move(e.message)); }
AppError from_utf8_error(Utf8Error e) { return AppError::other(std::move(e.message)); }
AppError from_shell_error(ShellError e) { return AppError::other(std::move(e.message)); }
AppError from_http_error(HttpError e) { return AppError::other(std::move(e.message)); }
AppError from_watch_errors(std::vector<WatchError> errors) {
  errors.clear();
  return AppError::other("Notify error");
}

std::filesystem::path join_game_path(const std::filesystem::path& documents,
                                     std::string_view relative) {
  // The relative parts use the game's own separator, the backslash; each one
  // becomes the platform's separator. operator/ adds a separator only when the
  // folder does not already end with one.
  std::string parts(relative);
  for (char& c : parts)
    if (c == '\\') c = static_cast<char>(std::filesystem::path::preferred_separator);
  return documents / std::filesystem::path(parts);
}

namespace {

// Builds a game-file path from the Documents folder; nothing without one.
std::optional<std::filesystem::path> build_game_path(std::string_view relative) {
  auto documents = platform::documents_dir();
  if (!documents) return std::nullopt;
  return join_game_path(*documents, relative);
}

}  // namespace

// Each path is its own function-local static: built once, on first use, and
// thread-safe (concurrent first callers wait for the one that builds it).
const std::filesystem::path* REPLAY_PATH() {
  static const std::optional<std::filesystem::path> path = build_game_path(REPLAY_RELATIVE);
  return path ? &*path : nullptr;
}

const std::filesystem::path* LOGFILE_PATH() {
  static const std::optional<std::filesystem::path> path = build_game_path(LOGFILE_RELATIVE);
  return path ? &*path : nullptr;
}

}  // namespace kestrow::core
