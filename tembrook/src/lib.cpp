// Entry of the replay reader: file access, then the parse of the buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "parse.hpp"

namespace tembrook {

ReplayError ReplayError::os(int code) {
  return {ReplayErrorKind::Os,
          std::system_category().message(code) + " (os error " + std::to_string(code) + ")", code};
}

ReplayError ReplayError::unexpected_end() {
  return {ReplayErrorKind::UnexpectedEnd, std::string(UNEXPECTED_END_TEXT), 0};
}

ReplayError ReplayError::invalid_position() {
  return {ReplayErrorKind::InvalidPosition, std::string(INVALID_POSITION_TEXT), 0};
}

ReplayError ReplayError::invalid_data(std::string message) {
  return {ReplayErrorKind::InvalidData, std::move(message), 0};
}

namespace {

constexpr std::size_t CHECK_READ_SIZE = 20;

// An open replay file; closed when it goes out of scope, so every path out of
// the file access closes it.
class ReplayFile {
 public:
  explicit ReplayFile(int fd) : fd_(fd) {}
  ReplayFile(const ReplayFile&) = delete;
  ReplayFile& operator=(const ReplayFile&) = delete;
  ~ReplayFile() { ::close(fd_); }

  // Fills `out` completely; a file that ends first gives UnexpectedEnd.
  Status read_exact(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd_, out + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(ReplayError::os(errno));
      }
      if (n == 0) return unexpected(ReplayError::unexpected_end());
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  Status rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return unexpected(ReplayError::os(errno));
    return {};
  }

  // Everything from the current position to the end of the file.
  Expected<ReplayBuffer, ReplayError> read_to_end() {
    struct stat info {};
    // The size is only a hint for the first allocation (one byte more, so the
    // end is seen without growing); the loop reads until the end whatever the
    // file does meanwhile.
    std::size_t hint = 0;
    if (::fstat(fd_, &info) == 0 && info.st_size > 0) hint = static_cast<std::size_t>(info.st_size);
    ReplayBuffer buffer = ReplayBuffer::with_capacity(hint + 1);
    for (;;) {
      if (buffer.spare_size() == 0) buffer.grow(2 * buffer.size() + 65536);
      const ssize_t n = ::read(fd_, buffer.spare(), buffer.spare_size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(ReplayError::os(errno));
      }
      if (n == 0) break;
      buffer.commit(static_cast<std::size_t>(n));
    }
    return buffer;
  }

 private:
  int fd_;
};

// The one place that opens the replay file: read-only, and without keeping
// the game from reading, writing or deleting it (on POSIX systems an open
// never denies other processes; a Windows build opens with FILE_SHARE_READ |
// FILE_SHARE_WRITE | FILE_SHARE_DELETE here).
Expected<int, ReplayError> open_read_only(const std::string& path) {
  // A path with an embedded NUL would silently name another file.
  if (path.find('\0') != std::string::npos) return unexpected(ReplayError::os(EINVAL));
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) return unexpected(ReplayError::os(errno));
  }
}

ReplayError invalid_replay() { return ReplayError::invalid_data(std::string(INVALID_REPLAY_TEXT)); }

}  // namespace

bool has_replay_magic(std::span<const std::uint8_t> prefix) {
  return prefix.size() >= CHECK_READ_SIZE &&
         std::equal(REPLAY_MAGIC.begin(), REPLAY_MAGIC.end(), prefix.begin() + 12,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

ReplayResult parse_replay_file(const std::string& path) {
  ReplayBuffer buffer;
  {
    TEMBROOK_ASSIGN(const int fd, open_read_only(path));
    ReplayFile file(fd);
    std::uint8_t prefix[CHECK_READ_SIZE];
    TEMBROOK_TRY(file.read_exact(prefix, sizeof prefix));
    if (!has_replay_magic(prefix)) return unexpected(invalid_replay());
    TEMBROOK_TRY(file.rewind());
    TEMBROOK_ASSIGN(buffer, file.read_to_end());
  }  // closed here; nothing after this touches the file
  return parse_checked_buffer(std::move(buffer));
}

ReplayResult read_replay(const std::string& path) { return parse_replay_file(path); }

ReplayResult parse_replay_buffer(std::vector<std::uint8_t> buffer) {
  if (buffer.size() < CHECK_READ_SIZE) return unexpected(ReplayError::unexpected_end());
  if (!has_replay_magic(buffer)) return unexpected(invalid_replay());
  return parse_checked_buffer(ReplayBuffer(std::move(buffer)));
}

}  // namespace tembrook
