// Start-up probe (any argument adds the shell's load stages on stderr): runs the shell with the
// built-in configuration and the embedded page, and prints one JSON line with the times from
// entering main() to the page's load finishing and to its first painted frame (two animation frames
// after load), plus the page's own paint entries. Then it closes the window. Driven by
// app/bench/startup.sh under Xvfb.
#include <chrono>
#include <cstdio>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>

#include "core/log.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/gtk_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point entered;
double load_finished_ms = 0;

double since_entry() {
  return std::chrono::duration<double, std::milli>(Clock::now() - entered).count();
}

}  // namespace

int main(int argc, char**) {
  entered = Clock::now();
  if (argc > 1) {
    // Any argument: the shell's own DEBUG events (load stages) on standard error.
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_level(spdlog::level::debug);
    kestrow::log::sinks()->add_sink(sink);
  }
  auto config = kestrow::shell::build_config();
  if (!config) return 1;
  kestrow::shell::WindowHooks hooks;
  hooks.on_load_finished = [](WebKitWebView* view, GtkWindow* window, kestrow::shell::App&) {
    load_finished_ms = since_entry();
    static const char* body =
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
        " return JSON.stringify(performance.getEntriesByType('paint')"
        ".map(e => ({name: e.name, ms: e.startTime})));";
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const double painted = since_entry();
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, nullptr);
          std::string entries = "[]";
          if (value != nullptr) {
            char* text = jsc_value_to_string(value);
            entries = text;
            g_free(text);
            g_object_unref(value);
          }
          std::size_t raw = 0;
          std::size_t packed = 0;
          for (const auto& row : kestrow::shell::embedded_assets()) {
            raw += row.raw_size;
            packed += row.size;
          }
          std::printf(
              "{\"load_finished_ms\": %.1f, \"first_frame_ms\": %.1f, \"page_paint\": %s, "
              "\"table_files\": %zu, \"table_raw_bytes\": %zu, \"table_bytes\": %zu}\n",
              load_finished_ms, painted, entries.c_str(), kestrow::shell::embedded_assets().size(),
              raw, packed);
          std::fflush(stdout);
          gtk_widget_destroy(GTK_WIDGET(data));
        },
        window);
  };
  auto result = kestrow::shell::run(std::move(config).value(), nullptr, {}, std::move(hooks));
  return result ? 0 : 1;
}
