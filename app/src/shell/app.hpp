// The windowed application: a GTK window holding a WebKit web view per
// configured window, the page served from the embedded table, the page bridge
// (docs/page-bridge.md) and the core seam (core/window.hpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/mod.hpp"
#include "core/window.hpp"
#include "shell/config.hpp"
#include "tembrook/expected.hpp"

namespace kestrow::shell {

// The application under construction, as the start-up hook sees it.
class App {
 public:
  virtual ~App() = default;
  // A handle that may be moved to another thread; it finds windows by label.
  virtual std::shared_ptr<core::AppHandle> handle() const = 0;
  virtual const Config& config() const = 0;
};

// Called once on the main thread after the windows exist and before the event
// loop runs. An error ends the run with that error.
using SetupHook = std::function<tembrook::Expected<void, std::string>(App&)>;

struct RunOptions {
  // Lets WebKit's WebDriver drive the window (test builds only).
  bool automation = false;
};

// Creates the configured windows, calls `setup`, and runs the event loop on
// the calling thread until the last window is closed. Fails when the shell
// cannot start (no display) or when `setup` fails.
tembrook::Expected<void, core::ShellError> run(Config config, SetupHook setup,
                                               RunOptions options = {});

}  // namespace kestrow::shell
