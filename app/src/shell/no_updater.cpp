// Stands in for the updater in builds that have none: no update is ever
// published, and installing or relaunching is refused.
#include "shell/updater.hpp"

namespace kestrow::shell::updater {

tembrook::Expected<std::optional<Update>, std::string> check(const UpdaterConfig&) {
  return std::optional<Update>{};
}

tembrook::Expected<void, std::string> install(const UpdaterConfig&, const Update&) {
  return tembrook::unexpected(std::string("updater not available"));
}

tembrook::Expected<void, std::string> relaunch() {
  return tembrook::unexpected(std::string("updater not available"));
}

}  // namespace kestrow::shell::updater
