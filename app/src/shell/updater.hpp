// The updater behind the page's "check for an update", "install the update"
// and "relaunch" calls. Blocking calls: the shell runs them off its main loop.
//
// Every download is bounded in size and time (DownloadLimits). A package is
// installed only after its minisign signature verifies against the built-in
// public key; a package that fails any check is never written to disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tembrook/expected.hpp"

namespace kestrow::shell::updater {

// The manifest "platforms" member of this build.
#if defined(_WIN32)
inline constexpr std::string_view TARGET = "windows-x86_64";
#else
inline constexpr std::string_view TARGET = "linux-x86_64";
#endif

// The Windows installer's option for the passive install mode (a progress bar,
// no questions). The Linux build replaces its executable itself and runs no
// installer.
inline constexpr std::string_view WINDOWS_PASSIVE_ARGUMENT = "/passive";

// Upper bounds of one download: the body is dropped and the transfer aborted
// as soon as either is exceeded.
struct DownloadLimits {
  std::size_t max_bytes;
  std::chrono::milliseconds timeout;
};

inline constexpr DownloadLimits MANIFEST_LIMITS{std::size_t{1} << 20, std::chrono::seconds(30)};
inline constexpr DownloadLimits PACKAGE_LIMITS{std::size_t{512} << 20, std::chrono::minutes(10)};

struct UpdaterConfig {
  std::string endpoint;         // manifest URL (http or https)
  std::string public_key;       // Base64 text of a minisign public-key file (152 characters)
  std::string current_version;  // "1.0.0"
  std::string target = std::string(TARGET);      // manifest "platforms" member
  std::string windows_install_mode = "passive";  // recorded for the Windows build
  DownloadLimits manifest_limits = MANIFEST_LIMITS;
  DownloadLimits package_limits = PACKAGE_LIMITS;
};

// What a manifest announces for this program's platform.
struct Update {
  std::string version;
  std::string body;  // the manifest's "notes" (empty when it has none)
  std::string date;  // the manifest's "pub_date" as published (empty when it has none)
  std::string url;
  std::string signature;  // Base64 text of a minisign signature file
  bool with_elevated_task = false;
};

// Fetches and reads the manifest. Nothing when the published version is not
// higher than the current one. Errors:
//   "Could not fetch a valid release JSON from the remote"
//   "invalid value for `pub_date`: <what is wrong with the date>"
//   "the `url` field was not set on the updater response"
//   "the `signature` field was not set on the updater response"
tembrook::Expected<std::optional<Update>, std::string> check(const UpdaterConfig& config);

// Downloads the package, verifies its signature against the built-in key and
// only then replaces the running executable (atomic rename, mode kept). The
// executable's path is remembered for relaunch().
tembrook::Expected<void, std::string> install(const UpdaterConfig& config, const Update& update);

// As install(), replacing `target_path` (a regular file; symbolic links are
// followed to the file they name).
tembrook::Expected<void, std::string> install_to(const UpdaterConfig& config, const Update& update,
                                                 const std::filesystem::path& target_path);

// Starts the program anew from its executable (the one install() replaced,
// else the running one) with its original argv[0] and no further arguments.
// Replaces this process: returns only on failure, with the error's text.
tembrook::Expected<void, std::string> relaunch();

}  // namespace kestrow::shell::updater
