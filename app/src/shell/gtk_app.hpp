// Shell internals shared with the window tests and the start-up benchmark:
// hooks into the real window's life. Not for the program's own code.
#pragma once

#include <functional>

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace kestrow::shell {

struct WindowHooks {
  // The page of window "main" finished loading (main loop). `view` stays
  // valid until the window is closed.
  std::function<void(WebKitWebView* view, GtkWindow* window, App& app)> on_load_finished;
};

tembrook::Expected<void, core::ShellError> run(Config config, SetupHook setup, RunOptions options,
                                               WindowHooks hooks);

// The URI that window `url` of the configuration is loaded from.
std::string page_uri(const std::string& url);

inline constexpr const char* SCHEME = "quorvane";

}  // namespace kestrow::shell
