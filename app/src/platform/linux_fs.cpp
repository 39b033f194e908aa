// File-system part of the platform layer on Linux: the Documents folder, the
// existence test, read-only access and the replacing copy.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/platform.hpp"

namespace kestrow::platform {

// Pairs the system's text for the code with the number itself, giving "<description> (os error 2)"
// for code 2.
IoError IoError::from_errno(int code) {
  return {code, std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

namespace {

// A variable that is set but empty counts the same as an unset one, so HOME="" falls back to the
// user database.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The account's home folder from the user database, for a process without $HOME.
std::optional<std::string> passwd_home() {
  // sysconf returns -1 when there is no fixed suggestion, and the buffer then starts at 16384
  // bytes.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. Starting from 16384, the buffer doubles up to 1048576
    // bytes, and an ERANGE at that size falls through to nullopt.
    if (rc == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A failed lookup, a missing entry or an empty home folder all give nullopt.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
      return std::nullopt;
    return std::string(found->pw_dir);
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The file is written by xdg-user-dirs-update in the form
//   XDG_DOCUMENTS_DIR="$HOME/Documents"
// (a home-relative or absolute path in double quotes, backslash escapes for
// '"', '\', '$' and '`'); comments start with '#'. It is meant to be sourced by
// a shell, so a later setting overrides an earlier one.
std::optional<std::string> parse_user_dirs_documents(std::string_view text, std::string_view home) {
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
  std::optional<std::string> result;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On the last line, end is the text size, so pos moves past it and the loop ends.
    pos = end + 1;

    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    // Lines that do not start with the key, such as comments, are skipped. A longer name like
    // XDG_DOCUMENTS_DIRX is skipped at the '=' check.
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() != '"') continue;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    // A backslash takes the next character literally. A lone backslash at the end is kept, but
    // then no closing quote is found, and text after the closing quote is ignored.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    // A value with no closing quote leaves the result from earlier lines untouched.
    if (!closed) continue;

    constexpr std::string_view kHome = "$HOME";
    // With home "/home/u": "$HOME/Docs" gives "/home/u/Docs", "$HOME" alone gives "/home/u",
    // "Docs" gives "/home/u/Docs", and "/srv/d" is kept as it is.
    if (value.empty()) {
      result.reset();  // an empty setting counts as unset, as in the shell's ${X:-...}
    } else if (std::string_view(value).starts_with(kHome)) {
      std::string_view rest = std::string_view(value).substr(kHome.size());
      if (!rest.empty() && rest.front() != '/') continue;  // another variable, e.g. $HOMEX
      result = std::string(home) + std::string(rest);
    } else if (value.front() == '/') {
      result = std::move(value);
    } else {
      result = std::string(home) + "/" + value;
    }
  }
  return result;
}

// Without a home folder there is no result. XDG_CONFIG_HOME is used only when it is an absolute
// path. When the file is unreadable or has no usable setting, including an empty one, the result
// is home/Documents.
std::optional<std::filesystem::path> documents_dir_from(
    const std::optional<std::string>& home, const std::optional<std::string>& xdg_config_home) {
  if (!home || home->empty()) return std::nullopt;
  std::filesystem::path config;
  if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/')
    config = *xdg_config_home;
  else
    config = std::filesystem::path(*home) / ".config";

  if (auto text = read_whole_file(config / "user-dirs.dirs")) {
    if (auto dir = parse_user_dirs_documents(*text, *home)) return std::filesystem::path(*dir);
  }
  return std::filesystem::path(*home) / "Documents";
}

std::optional<std::filesystem::path> documents_dir() {
  std::optional<std::string> home = env("HOME");
  if (!home) home = passwd_home();
  return documents_dir_from(home, env("XDG_CONFIG_HOME"));
}

// stat follows symbolic links, so a dangling link counts as absent, and so does any failure, such
// as missing search permission.
bool exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

tembrook::Expected<ReadOnlyFile, IoError> ReadOnlyFile::open(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // The call is retried when a signal interrupts it. O_CLOEXEC keeps the descriptor out of
    // programs started by exec, and O_NOCTTY stops a terminal from becoming the controlling
    // terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tembrook::unexpected(IoError::from_errno(errno));
  return ReadOnlyFile(fd);
}

// The moved-from object keeps -1, so its destructor closes nothing and the descriptor has a single
// owner.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    // The current descriptor is closed before the other one is taken, and a self-move is left as
    // it is.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

tembrook::Expected<std::size_t, IoError> ReadOnlyFile::read(char* buffer, std::size_t size) {
  for (;;) {
    // The call may return fewer bytes than asked for, and a return of 0 means end of file.
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return tembrook::unexpected(IoError::from_errno(errno));
  }
}

std::optional<std::uint64_t> ReadOnlyFile::size_hint() const {
  struct stat st {};
  // Only regular files give a size hint; pipes and devices give nullopt, which read_whole_file
  // treats as 0.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

tembrook::Expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return tembrook::unexpected(std::move(file).error());

  // One byte beyond the expected size, so that the end is seen without a
  // further grow when the file did not change meanwhile.
  constexpr std::size_t kMinChunk = 8192;
  const auto hint = file->size_hint().value_or(0);
  std::string out;
  // A hint of 20000 gives a 20001-byte buffer, so the read of 20000 bytes is followed by a read of
  // 0 without a grow; a hint of 100 gives the 8192-byte minimum.
  out.resize(static_cast<std::size_t>(hint) + 1 > kMinChunk ? static_cast<std::size_t>(hint) + 1
                                                            : kMinChunk);
  std::size_t length = 0;
  for (;;) {
    // The buffer doubles only when it is full, which happens when the file grew past its hint.
    if (length == out.size()) out.resize(out.size() * 2);
    auto n = file->read(out.data() + length, out.size() - length);
    if (!n) return tembrook::unexpected(std::move(n).error());
    if (*n == 0) break;
    length += *n;
  }
  out.resize(length);
  // For example, a 20001-byte buffer that received only 5000 bytes keeps its capacity, because
  // 20001 does not exceed 2*5000+8192.
  if (out.capacity() > 2 * length + kMinChunk) out.shrink_to_fit();  // the file shrank meanwhile
  return out;
}

tembrook::Expected<void, IoError> copy_file_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  std::error_code ec;
  // With overwrite_existing, an existing target is replaced. The error_code overload reports
  // failure through ec rather than throwing, and its value is passed on as an errno code.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return tembrook::unexpected(IoError::from_errno(ec.value()));
  return {};
}

}  // namespace kestrow::platform
