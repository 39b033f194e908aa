// Directory watch over inotify.
//
// One inotify instance watches the folder that holds the file (inotify never
// descends into subfolders) and a thread of its own reads its events; an
// eventfd wakes that thread for a clean stop. Only events that name the
// watched file pass on.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace kestrow::platform {

namespace {

// Name changes, folder name changes, attributes (and with them permissions
// and time stamps), size and content, creation, deletion.
constexpr std::uint32_t WATCH_MASK = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                     IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

WatchError errno_error(std::string_view what, int code) {
  return {std::string(what) + ": " + IoError::from_errno(code).message};
}

DirWatchChange change_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return DirWatchChange::Created;
  if (mask & IN_DELETE) return DirWatchChange::Removed;
  if (mask & IN_MOVED_FROM) return DirWatchChange::RenamedFrom;
  if (mask & IN_MOVED_TO) return DirWatchChange::RenamedTo;
  if (mask & IN_ATTRIB) return DirWatchChange::Attributes;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) return DirWatchChange::Modified;
  return DirWatchChange::Unknown;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

struct DirWatch::State {
  std::filesystem::path file;
  std::string name;  // the file's own name within its folder
  OnChange on_change;
  OnError on_error;
  Fd inotify;
  Fd wake;
  std::thread thread;

  void run();
  // Handles one buffer of events; false when the watch has ended.
  bool dispatch(const char* data, std::size_t size);
};

bool DirWatch::State::dispatch(const char* data, std::size_t size) {
  bool alive = true;
  std::size_t offset = 0;
  while (offset + sizeof(inotify_event) <= size) {
    inotify_event header;
    std::memcpy(&header, data + offset, sizeof header);
    const char* name_field = data + offset + sizeof(inotify_event);
    offset += sizeof(inotify_event) + header.len;
    if (offset > size) break;  // the kernel never splits an event; be safe anyway

    if (header.mask & IN_Q_OVERFLOW) {
      // Events were lost; one of them may have been ours. A spurious change
      // costs one more game cycle, a lost one would lose a match.
      on_change(file, DirWatchChange::Unknown);
      continue;
    }
    if (header.mask & IN_IGNORED) {
      on_error({"the watched folder " + file.parent_path().string() + " is gone"});
      alive = false;
      continue;
    }
    if (header.len == 0) continue;
    // The name field is NUL-padded to header.len bytes.
    const std::string_view event_name(name_field, ::strnlen(name_field, header.len));
    if (event_name == name) on_change(file, change_of(header.mask));
  }
  return alive;
}

void DirWatch::State::run() {
  // Large enough for many events at once; aligned as the kernel expects.
  alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
  std::array<pollfd, 2> fds{{{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}}};
  bool alive = true;
  for (;;) {
    const int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      on_error(errno_error("poll", errno));
      return;
    }
    if (fds[1].revents != 0) return;  // stop requested
    if (!alive || fds[0].revents == 0) {
      if (!alive) fds[0].fd = -1;  // nothing more will come; wait for the stop
      continue;
    }
    const ssize_t got = ::read(inotify.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      on_error(errno_error("read", errno));
      return;
    }
    alive = dispatch(buffer.data(), static_cast<std::size_t>(got));
  }
}

tembrook::Expected<std::unique_ptr<DirWatch>, WatchError> DirWatch::watch_file(
    const std::filesystem::path& file, OnChange on_change, OnError on_error) {
  auto state = std::make_unique<State>();
  state->file = file;
  state->name = file.filename().string();
  state->on_change = std::move(on_change);
  state->on_error = std::move(on_error);
  if (state->name.empty()) return tembrook::unexpected(WatchError{"no file name to watch"});

  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";

  state->inotify = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (state->inotify.get() < 0) return tembrook::unexpected(errno_error("inotify_init1", errno));
  if (::inotify_add_watch(state->inotify.get(), folder.c_str(), WATCH_MASK) < 0)
    return tembrook::unexpected(errno_error(folder.string(), errno));
  state->wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (state->wake.get() < 0) return tembrook::unexpected(errno_error("eventfd", errno));

  try {
    state->thread = std::thread([raw = state.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return tembrook::unexpected(WatchError{e.what()});
  }
  return std::unique_ptr<DirWatch>(new DirWatch(std::move(state)));
}

DirWatch::DirWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

DirWatch::~DirWatch() {
  const std::uint64_t one = 1;
  // A failed write leaves the counter untouched only when it is already at its
  // maximum, which still wakes the thread.
  [[maybe_unused]] const ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace kestrow::platform
