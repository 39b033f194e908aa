// The back end's half of the page bridge (docs/page-bridge.md): the script
// injected into the page, and the commands behind `quorvane.invoke`.
//
// GTK-free: the shell hands in how to run a function on its main loop, and
// receives every answer there.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater.hpp"

namespace kestrow::shell {

// The script that defines window.quorvane and window.__quorvane_dispatch. It
// posts {cmd: "__ready"} to the handler BRIDGE_HANDLER once it is installed.
std::string_view bridge_script();
inline constexpr const char* BRIDGE_HANDLER = "quorvane";
inline constexpr std::string_view READY_COMMAND = "__ready";

// One answer to one invoke: a JSON value, or an error text.
struct Answer {
  bool ok = true;
  std::string value_json = "null";
  std::string error;

  static Answer value(std::string json) { return {true, std::move(json), {}}; }
  static Answer failure(std::string text) { return {false, "null", std::move(text)}; }
  // The envelope handed to the page's script: {"ok": value} or {"err": text}.
  std::string envelope() const;
};

class Bridge {
 public:
  using Post = std::function<void(std::function<void()>)>;  // run on the main loop
  using Reply = std::function<void(Answer)>;

  Bridge(updater::UpdaterConfig updater, std::string version, Post post);

  // Runs `command`; `reply` is called exactly once on the main loop (never for
  // a successful "relaunch", which ends the process). Blocking updater work
  // runs on a thread of its own. Call from the main loop.
  void invoke(std::string_view command, Reply reply);

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<updater::Update> found;  // of the last check that found one
  };
  void run_in_background(std::function<Answer()> work, Reply reply);

  updater::UpdaterConfig updater_;
  std::string version_;
  Post post_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace kestrow::shell
