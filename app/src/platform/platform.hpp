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
#include <vector>

#include "core/mod.hpp"

namespace kestrow::platform {

using core::IoError;

// The user's Documents folder, or nothing when it cannot be obtained.
// Linux: XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config), else $HOME/Documents.
std::optional<std::filesystem::path> documents_dir();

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
// size, writes, creation, deletion. Callbacks run on the watch's own thread.
// (Declared by the watcher's platform layer; see linux_watch.cpp.)

}  // namespace kestrow::platform
