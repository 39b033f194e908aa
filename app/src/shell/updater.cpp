// The updater's three calls, put together from its pieces.
#include "shell/updater.hpp"

#include "core/log.hpp"
#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater {
namespace {

constexpr std::string_view LOG_TARGET = "kestrow::shell::updater";

}  // namespace

tembrook::Expected<std::optional<Update>, std::string> check(const UpdaterConfig& config) {
  const auto current = detail::parse_semver(config.current_version);
  if (!current) {
    return tembrook::unexpected("the program's version is not a semantic version: " +
                                config.current_version);
  }
  auto text = detail::http_get(config.endpoint, config.manifest_limits);
  if (!text) {
    log::get(LOG_TARGET)->debug("Fetching the update manifest failed: {}", text.error());
    return tembrook::unexpected(std::string(detail::ERR_INVALID_RELEASE));
  }
  auto update = detail::parse_manifest(*text, config.target);
  if (!update) return tembrook::unexpected(std::move(update).error());
  const auto published = detail::parse_semver(update->version);
  if (!published || detail::compare_precedence(*published, *current) <= 0) {
    return std::optional<Update>();
  }
  return std::optional<Update>(std::move(*update));
}

tembrook::Expected<void, std::string> install_to(const UpdaterConfig& config, const Update& update,
                                                 const std::filesystem::path& target_path) {
  // Nothing unsigned is ever installed: without a key there is nothing to fetch.
  if (config.public_key.empty()) {
    return detail::verify_minisign(config.public_key, update.signature, {});
  }
  auto package = detail::http_get(update.url, config.package_limits);
  if (!package) return tembrook::unexpected("could not download the update: " + package.error());
  // Verified in memory before a single byte reaches the disk.
  if (auto verified = detail::verify_minisign(config.public_key, update.signature, *package);
      !verified) {
    return verified;
  }
  return detail::replace_file(target_path, *package);
}

tembrook::Expected<void, std::string> install(const UpdaterConfig& config, const Update& update) {
  // After an earlier install in this run, /proc/self/exe names the replaced
  // (deleted) file: keep to the path that was installed.
  std::filesystem::path target;
  if (auto remembered = detail::remembered_executable()) {
    target = std::move(*remembered);
  } else {
    auto current = detail::current_executable();
    if (!current) return tembrook::unexpected(std::move(current).error());
    target = std::move(*current);
  }
  std::error_code ec;
  if (auto real = std::filesystem::canonical(target, ec); !ec) target = std::move(real);
  auto installed = install_to(config, update, target);
  if (installed) detail::remember_executable(target);
  return installed;
}

tembrook::Expected<void, std::string> relaunch() {
  // Once the executable has been replaced, /proc/self/exe still leads to the
  // old program: start the installed file by its path instead.
  const auto path = detail::remembered_executable().value_or("/proc/self/exe");
  return detail::exec_program(path);
}

}  // namespace kestrow::shell::updater
