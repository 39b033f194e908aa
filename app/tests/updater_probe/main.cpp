// A tiny program that checks for an update, installs it over itself and
// relaunches. It prints its version at every start, so a test can see that
// the relaunched program is the new one.
//   updater_probe                       prints its version
//   updater_probe <endpoint> <key>      then checks, installs and relaunches
#include <cstdio>

#include "shell/updater.hpp"

int main(int argc, char** argv) {
  std::printf("probe %s\n", PROBE_VERSION);
  std::fflush(stdout);
  if (argc < 3) return 0;

  namespace updater = kestrow::shell::updater;
  updater::UpdaterConfig config;
  config.endpoint = argv[1];
  config.public_key = argv[2];
  config.current_version = PROBE_VERSION;
  auto update = updater::check(config);
  if (!update) {
    std::printf("check failed: %s\n", update.error().c_str());
    return 1;
  }
  if (!*update) {
    std::printf("up to date\n");
    return 0;
  }
  if (auto installed = updater::install(config, **update); !installed) {
    std::printf("install failed: %s\n", installed.error().c_str());
    return 1;
  }
  std::printf("installed %s\n", (*update)->version.c_str());
  const auto relaunched = updater::relaunch();
  std::printf("relaunch failed: %s\n", relaunched.error().c_str());
  return 1;
}
