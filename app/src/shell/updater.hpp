// The updater behind the page's "check for an update", "install the update"
// and "relaunch" calls. Blocking calls: the shell runs them off its main loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tembrook/expected.hpp"

namespace kestrow::shell::updater {

struct UpdaterConfig {
  std::string endpoint;        // manifest URL
  std::string public_key;      // Base64 text of a minisign public-key file (152 characters)
  std::string current_version; // "1.0.0"
  std::string target;          // manifest "platforms" member, e.g. "linux-x86_64"
  std::string windows_install_mode = "passive";  // recorded for the Windows build
};

// What a manifest announces for this program's platform.
struct Update {
  std::string version;
  std::string body;       // the manifest's "notes"
  std::string date;       // the manifest's "pub_date" as published
  std::string url;
  std::string signature;  // Base64 text of a minisign signature file
  bool with_elevated_task = false;
};

// Fetches and reads the manifest. Nothing when the published version is not
// higher than the current one; the error texts are the updater's own.
tembrook::Expected<std::optional<Update>, std::string> check(const UpdaterConfig& config);

// Downloads the package, verifies its signature against the built-in key and
// only then replaces the running executable (atomic rename, mode kept).
tembrook::Expected<void, std::string> install(const UpdaterConfig& config, const Update& update);

// Starts the program anew from its own executable and ends this process.
tembrook::Expected<void, std::string> relaunch();

}  // namespace kestrow::shell::updater
