#include "core/mod.hpp"

#include <cstring>

namespace kestrow::core {

IoError IoError::from_errno(int code) {
  return {code, std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

AppError from_io_error(IoError e) { return AppError::other(std::move(e.message)); }
AppError from_utf8_error(Utf8Error e) { return AppError::other(std::move(e.message)); }
AppError from_shell_error(ShellError e) { return AppError::other(std::move(e.message)); }
AppError from_http_error(HttpError e) { return AppError::other(std::move(e.message)); }
AppError from_watch_errors(std::vector<WatchError> errors) {
  errors.clear();
  return AppError::other("Notify error");
}

// (REPLAY_PATH, LOGFILE_PATH and join_game_path: to come with the log reader.)

}  // namespace kestrow::core
