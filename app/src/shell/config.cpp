/*
 * Builds the application's Config from values fixed when the program is built, which the #error
 * checks demand. Only two settings are checked: the version must be a semantic version and the
 * updater endpoint an absolute URL. The endpoint is stored in libcurl's normalised form. The
 * argument-less build_config() feeds in the built-in macros, while the overload taking
 * BuildSettings accepts any values.
 */
#include "shell/config.hpp"

#include <memory>

#include <curl/curl.h>

#include "shell/updater_internal.hpp"

// Raw pixels of app/icons/icon-32.rgba, generated at build time.
extern const unsigned char QUORVANE_ICON_32[];
extern const std::size_t QUORVANE_ICON_32_SIZE;

#ifndef QUORVANE_VERSION_TEXT
#error "QUORVANE_VERSION_TEXT must be defined by the build"
#endif
#ifndef QUORVANE_UPDATER_ENDPOINT_VALUE
#error "QUORVANE_UPDATER_ENDPOINT_VALUE must be defined by the build"
#endif
#ifndef QUORVANE_UPDATER_PUBLIC_KEY_VALUE
#error "QUORVANE_UPDATER_PUBLIC_KEY_VALUE must be defined by the build"
#endif

namespace kestrow::shell {

// {1, 2, 3, "rc.1", "x"} gives "1.2.3-rc.1+x"; an empty pre or build part adds nothing.
std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

tembrook::Expected<SemVer, std::string> parse_semver(std::string_view text) {
  // The grammar is the updater's, which compares versions; the pre-release
  // and build parts are kept here as texts for display.
  const auto parsed = updater::detail::parse_semver(text);
  if (!parsed)
    return tembrook::unexpected("invalid semantic version: \"" + std::string(text) + "\"");
  // Only the numbers come from the updater's parser; pre and build are cut from the text below.
  SemVer v{parsed->major, parsed->minor, parsed->patch, {}, {}};
  std::string_view rest = text;
  // '+' is split off first because build metadata may hold '-'. "1.0.0+b-5" gives build "b-5" and
  // no pre-release, while "1.0.0-rc.1+b.2" gives pre "rc.1" and build "b.2".
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos)
    v.pre = std::string(rest.substr(dash + 1));
  return v;
}

tembrook::Expected<std::string, std::string> parse_url(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return tembrook::unexpected("invalid URL \"" + std::string(text) + "\": " + std::string(why));
  };
  // libcurl's parser (RFC 3986 with the usual web leniencies) needs a
  // NUL-terminated text: one with a NUL inside is no URL.
  const std::string owned(text);
  // c_str() would end the text at an embedded NUL, so libcurl would parse only a prefix of it.
  if (owned.find('\0') != std::string::npos) return fail("contains a NUL character");
  // The handle is freed by curl_url_cleanup on every return path.
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return fail("out of memory");
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  char* normalised = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &normalised, 0) != CURLUE_OK || !normalised)
    return fail("cannot be written back");
  // The normalised text is allocated by libcurl: it is copied out first, then released with
  // curl_free.
  std::string out(normalised);
  curl_free(normalised);
  return out;
}

BuildSettings built_in_settings() {
  return {QUORVANE_VERSION_TEXT, QUORVANE_UPDATER_ENDPOINT_VALUE,
          QUORVANE_UPDATER_PUBLIC_KEY_VALUE};
}

tembrook::Expected<Config, std::string> build_config() { return build_config(built_in_settings()); }

tembrook::Expected<Config, std::string> build_config(const BuildSettings& settings) {
  // The version is checked before the endpoint, so when both are bad only the version's error is
  // reported.
  auto version = parse_semver(settings.version);
  if (!version) return tembrook::unexpected(std::move(version).error());
  auto endpoint = parse_url(settings.updater_endpoint);
  if (!endpoint) return tembrook::unexpected(std::move(endpoint).error());

  Config c;
  c.product_name = "Quorvane";
  c.version = std::move(version).value();
  // Kept exactly as given; version holds the parsed parts.
  c.version_text = std::string(settings.version);
  c.identifier = "com.glimmerfen-mod.kestrow";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  // One window with WindowConfig's defaults: label "main", serving "index.html".
  c.windows = {WindowConfig{}};
  c.default_window_icon = {{QUORVANE_ICON_32, QUORVANE_ICON_32_SIZE}, 32, 32};
  c.updater.active = true;
  c.updater.dialog = false;
  // The normalised URL, which may differ from the text as written.
  c.updater.endpoints = {std::move(endpoint).value()};
  c.updater.public_key = std::string(settings.updater_public_key);
  c.updater.windows_install_mode = "passive";
  c.fs_scope.allow = {"$DOCUMENT/**/*"};
  c.csp = std::nullopt;
  c.dist_dir = "../dist/quorvane";
  c.assets = embedded_assets();
  c.script_hashes = script_hashes();
  return c;
}

}  // namespace kestrow::shell
