// The built-in configuration of the application: everything that shapes the
// program is fixed when it is built; nothing is read at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"
#include "tembrook/expected.hpp"

namespace kestrow::shell {

// A semantic version (major.minor.patch[-pre][+build], semver.org 2.0.0).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the leading '-'; empty when absent
  std::string build;  // without the leading '+'; empty when absent

  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Fails with a description when `text` is not a semantic version.
tembrook::Expected<SemVer, std::string> parse_semver(std::string_view text);

// Fails with a description when `text` is not an absolute URL; gives the URL
// in its normalised form otherwise.
tembrook::Expected<std::string, std::string> parse_url(std::string_view text);

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a row of the embedded table
  std::string title = "Quorvane";
  int width = 800;  // logical pixels (scaled by the display's scale factor)
  int height = 600;
  bool center = false;  // no position given: the system places the window
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool file_drop_enabled = true;  // drops are taken by the shell; the page gets none
};

// Raw RGBA pixels, row by row.
struct IconPixels {
  std::span<const unsigned char> rgba;
  int width = 0;
  int height = 0;
};

struct UpdaterSettings {
  bool active = true;
  bool dialog = false;  // the page asks; the shell shows nothing of its own
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 text of the signing scheme's public-key file
  std::string windows_install_mode = "passive";
};

struct FsScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Config {
  std::string product_name;
  SemVer version;
  std::string version_text;  // as written, "1.0.0"
  std::string identifier;
  std::vector<std::string> bundle_icons;
  std::vector<WindowConfig> windows;
  IconPixels default_window_icon;
  UpdaterSettings updater;
  // Recorded only: the page has no file operation, so nothing is granted.
  FsScope fs_scope;
  std::optional<std::string> csp;  // none
  std::string dist_dir;            // relative to the back end's folder
  std::span<const EmbeddedAsset> assets;
  std::span<const ScriptHash> script_hashes;
};

// The values set when the program is built (app/CMakeLists.txt).
struct BuildSettings {
  std::string_view version;
  std::string_view updater_endpoint;
  std::string_view updater_public_key;
};
BuildSettings built_in_settings();

// The configuration from the built-in settings. Fails only when the updater
// endpoint is not a URL or the version is not a semantic version.
tembrook::Expected<Config, std::string> build_config();
tembrook::Expected<Config, std::string> build_config(const BuildSettings& settings);

}  // namespace kestrow::shell
