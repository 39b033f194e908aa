// Program entry: the error-report hook, the logging subscriber, the built-in
// configuration and the windowed application with its one start-up hook.
//
// The program reads no argument. The test build (QUORVANE_AUTOMATION) accepts
// exactly one, "--automation", which lets WebKit's WebDriver drive the window.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <backward.hpp>

#include "core/log.hpp"
#include "core/mod.hpp"
#include "core/window.hpp"
#include "platform/platform.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"

namespace {

void print_stack_trace() {
  backward::StackTrace trace;
  trace.load_here(64);
  trace.skip_n_firsts(2);  // this function and its caller's frame in the hook
  backward::Printer printer;
  printer.address = true;
  printer.print(trace, stderr);
}

// Ends the process at once. The watcher thread is detached and may be in the
// middle of a game cycle: running static destructors under it would race, so
// only the output streams are flushed.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// A fatal stop: the message and where it arose, then a failure status.
[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  print_stack_trace();
  end_process(EXIT_FAILURE);
}

[[noreturn]] void on_terminate() {
  std::string what = "terminate called without an active exception";
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      what = "uncaught exception of an unknown type";
    }
  }
  std::fprintf(stderr, "fatal: %s\n", what.c_str());
  print_stack_trace();
  std::fflush(stderr);
  std::abort();
}

// The level in upper case ("INFO", "WARN", ...), as log readers expect.
class UpperLevel final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view names[] = {"TRACE", "DEBUG", " INFO", " WARN",
                                                 "ERROR", "CRIT",  "OFF"};
    const auto text = names[static_cast<std::size_t>(msg.level)];
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevel>();
  }
};

// INFO and above to standard output, one line per event: time stamp (UTC),
// level, target and message, with colours on a terminal.
void install_logging() {
  auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  sink->set_level(spdlog::level::info);
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<UpperLevel>('*');
  formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
  sink->set_formatter(std::move(formatter));
  kestrow::log::sinks()->add_sink(std::move(sink));
}

void run_watcher(std::shared_ptr<kestrow::core::AppHandle> app) {
#if QUORVANE_HAVE_WATCHER
  // Its result is never read: the watcher logs its own ending.
  (void)kestrow::core::watch_replay_file(std::move(app));
#else
  // This build has no match watcher: the window shows an empty table.
  (void)app;
#endif
}

// The start-up hook: starts the match watcher on a detached thread.
tembrook::Expected<void, std::string> setup_app(kestrow::shell::App& app) {
  auto handle = app.handle();
  try {
    std::thread(run_watcher, std::move(handle)).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("the watcher thread could not be started: ") + e.what());
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  static backward::SignalHandling signals;
  if (!signals.loaded()) fatal("the error-report hook could not be installed");
  std::set_terminate(on_terminate);
  install_logging();
  kestrow::platform::keep_freed_memory();

  kestrow::shell::RunOptions options;
#if QUORVANE_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") {
      options.automation = true;
    } else {
      fatal(std::string("unknown argument: ") + argv[i]);
    }
  }
#else
  (void)argc;
  (void)argv;
#endif

  auto config = kestrow::shell::build_config();
  if (!config) fatal(config.error());

  auto result = kestrow::shell::run(std::move(config).value(), setup_app, options);
  if (!result) fatal("running the application failed: " + result.error().message);
  // The window was closed: the program ends here, whatever the watcher does.
  end_process(EXIT_SUCCESS);
}
