// The updater's file and process calls on Linux: the running executable, the
// atomic replacement of a file and the relaunch. (A Windows build has its own
// file here: it runs the downloaded installer with its passive option.)
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

std::mutex remembered_mutex;
std::optional<std::filesystem::path> remembered;

std::string os_error(int code) { return std::error_code(code, std::system_category()).message(); }

tembrook::Unexpected<std::string> fail(const std::string& what, int code) {
  return tembrook::unexpected("could not install the update: " + what + ": " + os_error(code));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

tembrook::Expected<std::filesystem::path, std::string> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tembrook::unexpected("cannot find the program's executable: " + ec.message());
  return path;
}

tembrook::Expected<void, std::string> replace_file(const std::filesystem::path& target,
                                                   std::string_view bytes) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(target, ec);
  if (ec) return fail(target.string(), ec.value());
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0) return fail(real.string(), errno);
  if (!S_ISREG(info.st_mode)) return fail(real.string(), EINVAL);

  // A new file in the same folder is on the same file system, so the rename
  // below replaces the target in one step: a reader sees the old program or
  // the new one, never a part of it.
  std::string temp = (real.parent_path() / ("." + real.filename().string() + ".update-XXXXXX"));
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(real.parent_path().string(), errno);

  int code = 0;
  std::string step;
  if (!write_all(fd, bytes)) {
    code = errno, step = temp;
  } else if (::fchmod(fd, info.st_mode & 07777) != 0) {
    code = errno, step = temp;
  } else if (::fsync(fd) != 0) {
    code = errno, step = temp;
  }
  if (::close(fd) != 0 && code == 0) code = errno, step = temp;
  if (code == 0 && ::rename(temp.c_str(), real.c_str()) != 0) code = errno, step = real.string();
  if (code != 0) {
    ::unlink(temp.c_str());
    return fail(step, code);
  }

  // Make the rename itself durable; the update is in place either way.
  if (const int dir = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void remember_executable(const std::filesystem::path& path) {
  const std::lock_guard lock(remembered_mutex);
  remembered = path;
}

std::optional<std::filesystem::path> remembered_executable() {
  const std::lock_guard lock(remembered_mutex);
  return remembered;
}

tembrook::Expected<void, std::string> exec_program(const std::filesystem::path& path) {
  // argv[0] as this process was given it; the program reads no arguments.
  char* const argv[] = {program_invocation_name, nullptr};
  // The new program inherits only the standard streams, not the files and
  // sockets that this one (or a library in it) left open without CLOEXEC.
  // Best effort: kernels before 5.11 have no close_range.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  std::fflush(nullptr);
  ::execv(path.c_str(), argv);
  return tembrook::unexpected("could not relaunch the program: " + os_error(errno));
}

}  // namespace kestrow::shell::updater::detail
