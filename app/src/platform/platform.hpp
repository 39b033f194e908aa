// The one seam between the core and the operating system. Core code calls
// only these functions; each platform has one implementation file per area
// (linux_fs.cpp, linux_watch.cpp here; a Windows build adds its own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.hpp"
#include "tembrook/expected.hpp"

namespace kestrow::platform {

// The user's Documents folder, or nothing when it cannot be obtained.
// Linux: XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config), else $HOME/Documents.
std::optional<std::filesystem::path> documents_dir();

// The lookup behind documents_dir(), with the environment passed in: `home` is
// $HOME (or the account's home folder), `xdg_config_home` is $XDG_CONFIG_HOME;
// nullopt or empty stands for unset. No home folder: nothing.
std::optional<std::filesystem::path> documents_dir_from(
    const std::optional<std::string>& home, const std::optional<std::string>& xdg_config_home);

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file, resolved
// against `home` ("$HOME/x" and relative "x" are home/x, "/x" stays as it is).
// Nothing when the text does not set it, or sets it empty. The last setting wins.
std::optional<std::string> parse_user_dirs_documents(std::string_view text, std::string_view home);

// Existence test: the metadata of the path can be read (symbolic links followed).
bool exists(const std::filesystem::path& path);

// Opens for reading only, never denying other processes read, write or delete
// access, and reads the whole file.
tembrook::Expected<std::string, IoError> read_whole_file(const std::filesystem::path& path);

// A read-only open file (same sharing rules). Closed on destruction.
class ReadOnlyFile {
 public:
  static tembrook::Expected<ReadOnlyFile, IoError> open(const std::filesystem::path& path);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();
  // Reads up to `size` bytes; 0 at the end of the file.
  tembrook::Expected<std::size_t, IoError> read(char* buffer, std::size_t size);
  std::optional<std::uint64_t> size_hint() const;

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Copies a whole file, replacing an existing destination.
tembrook::Expected<void, IoError> copy_file_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

// Directory watch of one file: watches the file's folder (not its subfolders)
// and reports changes of that file's own path only: name changes, attributes,
// size, writes, creation, deletion. Other entries of the folder report
// nothing. Callbacks run on the watch's own thread, one at a time.
enum class DirWatchChange {
  Created,
  Removed,
  Modified,    // size or content written
  Attributes,  // attributes, permissions, time stamps
  RenamedFrom,
  RenamedTo,
  Unknown,  // events were lost; the file may have changed
};

class DirWatch {
 public:
  // Called with the watched file's path (as given) for each change of it.
  using OnChange = std::function<void(const std::filesystem::path&, DirWatchChange)>;
  // Called when the watch fails or ends by itself (its folder went away).
  using OnError = std::function<void(WatchError)>;

  static tembrook::Expected<std::unique_ptr<DirWatch>, WatchError> watch_file(
      const std::filesystem::path& file, OnChange on_change, OnError on_error);

  // Wakes the watch's thread and waits for it: no callback runs afterwards.
  ~DirWatch();
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;

  struct State;

 private:
  explicit DirWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestrow::platform

namespace kestrow::platform {

// Tunes the allocator for the game cycle's large, short-lived buffers (the
// replay, its Base64 text, the JSON texts): freed memory is kept for the next
// cycle instead of going back to the system and being faulted in afresh.
// Called once at program start, before any other thread exists.
void keep_freed_memory();

}  // namespace kestrow::platform
