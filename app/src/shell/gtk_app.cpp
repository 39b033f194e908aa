// The shell over GTK 3 and WebKitGTK 4.1.
//
// Threads: every GTK/WebKit call happens on the thread that runs the GTK main
// loop (the one that called run()). Window::emit and AppHandle::get_window may
// be called from any thread: emit builds its script on the caller's thread and
// posts it to the main loop with g_idle_add_full, whose callbacks of one
// priority run in the order they were added.
#include "shell/gtk_app.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/log.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/escape.hpp"

namespace kestrow::shell {

namespace {

constexpr std::string_view LOG_TARGET = "kestrow::shell";
// Events held while a page is not ready: beyond this many bytes the oldest
// are dropped, so a page that never loads cannot exhaust memory.
constexpr std::size_t MAX_PENDING_BYTES = std::size_t{64} << 20;

auto logger() { return log::get(LOG_TARGET); }

// Runs `fn` on the main loop.
void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One window and its web view. Fields below `closed` belong to the main loop.
struct WindowState {
  std::string label;
  std::atomic<bool> closed{false};

  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_ready = false;
  std::deque<std::string> pending;
  std::size_t pending_bytes = 0;

  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Main loop: evaluate now, or hold until the page's bridge is ready.
  void deliver(std::string script) {
    if (closed.load() || view == nullptr) return;
    if (page_ready) {
      evaluate(script);
      return;
    }
    pending_bytes += script.size();
    pending.push_back(std::move(script));
    while (pending_bytes > MAX_PENDING_BYTES && pending.size() > 1) {
      pending_bytes -= pending.front().size();
      pending.pop_front();
      logger()->warn("window \"{}\": page not ready, an event was dropped", label);
    }
  }

  void set_ready() {
    page_ready = true;
    while (!pending.empty()) {
      evaluate(pending.front());
      pending.pop_front();
    }
    pending_bytes = 0;
  }
};

class GtkWindowHandle final : public core::Window {
 public:
  explicit GtkWindowHandle(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
  const std::string& label() const override { return state_->label; }

  tembrook::Expected<void, core::ShellError> emit(std::string_view name,
                                                  std::string payload) override {
    if (state_->closed.load())
      return tembrook::unexpected(core::ShellError{"window \"" + state_->label + "\" is closed"});
    std::string script = dispatch_script(name, payload);
    post_to_main([state = state_, script = std::move(script)]() mutable {
      state->deliver(std::move(script));
    });
    return {};
  }

 private:
  std::shared_ptr<WindowState> state_;
};

class Handle final : public core::AppHandle {
 public:
  std::shared_ptr<core::Window> get_window(std::string_view label) const override {
    const std::lock_guard lock(mutex_);
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  void add(std::shared_ptr<GtkWindowHandle> window) {
    const std::lock_guard lock(mutex_);
    windows_[window->label()] = std::move(window);
  }
  void remove(const std::string& label) {
    const std::lock_guard lock(mutex_);
    windows_.erase(label);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<core::Window>, std::less<>> windows_;
};

// Everything one run owns; lives on run()'s stack while the main loop runs.
struct Shell final : App {
  Config cfg;
  RunOptions options;
  WindowHooks hooks;
  std::shared_ptr<Handle> app_handle = std::make_shared<Handle>();
  std::unique_ptr<Bridge> bridge;
  WebKitWebContext* context = nullptr;
  std::map<WebKitUserContentManager*, std::shared_ptr<WindowState>> by_manager;
  std::map<WebKitWebView*, std::shared_ptr<WindowState>> by_view;
  std::size_t open_windows = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  std::shared_ptr<core::AppHandle> handle() const override { return app_handle; }
  const Config& config() const override { return cfg; }
};

void finish_with_bytes(WebKitURISchemeRequest* request, std::string body, const char* type,
                       guint status, const char* reason) {
  const gsize size = body.size();
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Serves quorvane://app/<path> from the embedded table; "/" is the page.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* shell = static_cast<const Shell*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = find_asset(shell->cfg.assets, path);
  if (asset == nullptr) {
    logger()->debug("not in the embedded table: {}", path);
    finish_with_bytes(request, "not found", "text/plain", 404, "Not Found");
    return;
  }
  auto body = decompress(*asset);
  if (!body) {
    logger()->error("embedded file {} cannot be read: {}", path, body.error());
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "embedded file %s is damaged", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish_with_bytes(request, std::move(body).value(), std::string(content_type(path)).c_str(), 200,
                    "OK");
}

// The page may show only our own scheme; anything else (a dropped file, a
// link to elsewhere) would replace the page and is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  const std::string own = std::string(SCHEME) + ":";
  if (target.substr(0, own.size()) == own || target == "about:blank") return FALSE;
  logger()->warn("navigation to another address refused");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const auto it = shell->by_view.find(view);
  if (it == shell->by_view.end()) return;
  const auto& state = it->second;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - shell->started)
                      .count();
  if (event == WEBKIT_LOAD_STARTED) {
    // A new document: its bridge announces itself again.
    state->page_ready = false;
    logger()->debug("window \"{}\": page load started {} ms after start", state->label, ms);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    logger()->debug("window \"{}\": page load committed {} ms after start", state->label, ms);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    logger()->debug("window \"{}\": page loaded {} ms after start", state->label, ms);
    if (shell->hooks.on_load_finished && state->label == "main")
      shell->hooks.on_load_finished(view, state->window, *shell);
  }
}

void answer_message(JSCContext* context, WebKitScriptMessageReply* reply, const Answer& answer) {
  const std::string json = answer.envelope();
  JSCValue* value = jsc_value_new_from_json(context, json.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  JSCContext* context = jsc_value_get_context(message);
  std::string command;
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (jsc_value_is_string(cmd)) {
      char* text = jsc_value_to_string(cmd);
      command = text;
      g_free(text);
    }
    g_object_unref(cmd);
  }
  if (command == READY_COMMAND) {
    if (const auto it = shell->by_manager.find(manager); it != shell->by_manager.end())
      it->second->set_ready();
    answer_message(context, reply, Answer::value("null"));
    return TRUE;
  }
  if (command.empty()) {
    answer_message(context, reply, Answer::failure("a command must be a text"));
    return TRUE;
  }
  // Answered later, possibly from a worker's post to the main loop.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  shell->bridge->invoke(command, [context, reply](Answer answer) {
    answer_message(context, reply, answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* pair = static_cast<std::pair<Shell*, std::shared_ptr<WindowState>>*>(data);
  auto& [shell, state] = *pair;
  state->closed.store(true);
  shell->app_handle->remove(state->label);
  shell->by_view.erase(state->view);
  state->view = nullptr;
  state->window = nullptr;
  state->pending.clear();
  if (--shell->open_windows == 0 && gtk_main_level() > 0) gtk_main_quit();
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  for (auto& [view, state] : shell->by_view)
    if (state->label == "main") return view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->cfg.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(shell->cfg.version.major),
                                      static_cast<guint64>(shell->cfg.version.minor),
                                      static_cast<guint64>(shell->cfg.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

// The DMA-BUF renderer of recent WebKitGTK shows a blank window with the
// proprietary NVIDIA driver under X11; fall back to the older path there.
void apply_renderer_workaround() {
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const bool x11 =
      session ? std::string_view(session) == "x11"
              : (std::getenv("DISPLAY") != nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr);
  std::error_code ec;
  if (x11 && std::filesystem::exists("/sys/module/nvidia", ec))
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

// Starts GTK under the name the desktop knows the program by, whatever the
// executable is called. The bundle identifier is the program name, which GTK
// gives the windows as their X11 instance name and their Wayland application
// id, and their X11 class: GTK takes the class from its own --class option,
// which applies to every window of the display (the group leader included),
// unlike a class set once the display is open. The installed desktop entry is
// named after the identifier and gives it as its StartupWMClass, so the
// desktop groups the window with the entry. The name shown to the user (for
// example by assistive technologies) is the product name.
bool init_gtk(const Config& config) {
  if (config.identifier.empty()) return gtk_init_check(nullptr, nullptr);
  g_set_prgname(config.identifier.c_str());
  // GLib allows the application name to be set only once per process.
  static std::once_flag named;
  std::call_once(named, [&] { g_set_application_name(config.product_name.c_str()); });
  std::string program = config.identifier;
  std::string class_option = "--class=" + config.identifier;
  char* args[] = {program.data(), class_option.data(), nullptr};
  int argc = 2;
  char** argv = args;
  return gtk_init_check(&argc, &argv);
}

GdkPixbuf* icon_pixbuf(const IconPixels& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

void create_window(Shell& shell, const WindowConfig& wc, GdkPixbuf* icon) {
  auto state = std::make_shared<WindowState>();
  state->label = wc.label;

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string script(bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, BRIDGE_HANDLER,
                                                                         nullptr);
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + BRIDGE_HANDLER).c_str(),
                   G_CALLBACK(on_bridge_message), &shell);

  // Made with g_object_new: only a view built with is-controlled-by-automation
  // can be driven by WebDriver.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager", manager,
      "is-controlled-by-automation", shell.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations ? TRUE : FALSE);
  gtk_window_set_position(GTK_WINDOW(window), wc.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_keep_above(GTK_WINDOW(window), wc.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
  if (icon != nullptr) gtk_window_set_icon(GTK_WINDOW(window), icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  state->window = GTK_WINDOW(window);
  state->view = view;
  shell.by_manager[manager] = state;
  shell.by_view[view] = state;
  ++shell.open_windows;
  shell.app_handle->add(std::make_shared<GtkWindowHandle>(state));

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(on_window_destroy),
      new std::pair<Shell*, std::shared_ptr<WindowState>>(&shell, state),
      [](gpointer data, GClosure*) {
        delete static_cast<std::pair<Shell*, std::shared_ptr<WindowState>>*>(data);
      },
      GConnectFlags{});

  webkit_web_view_load_uri(view, page_uri(wc.url).c_str());
  if (wc.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (wc.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (wc.visible) {
    gtk_widget_show_all(window);
    if (wc.focus) gtk_window_present(GTK_WINDOW(window));
  }
}

}  // namespace

std::string page_uri(const std::string& url) {
  // The page itself is the root of the scheme, so the page's router sees an
  // empty path; other rows are addressed by their path.
  const std::string base = std::string(SCHEME) + "://app/";
  return url == "index.html" ? base : base + url;
}

tembrook::Expected<void, core::ShellError> run(Config config, SetupHook setup, RunOptions options) {
  return run(std::move(config), std::move(setup), options, WindowHooks{});
}

tembrook::Expected<void, core::ShellError> run(Config config, SetupHook setup, RunOptions options,
                                               WindowHooks hooks) {
  apply_renderer_workaround();
  if (!init_gtk(config))
    return tembrook::unexpected(
        core::ShellError{"failed to initialize GTK: cannot open a display"});

  Shell shell;
  shell.cfg = std::move(config);
  shell.options = options;
  shell.hooks = std::move(hooks);
  updater::UpdaterConfig updater_config;
  updater_config.endpoint =
      shell.cfg.updater.endpoints.empty() ? std::string() : shell.cfg.updater.endpoints[0];
  updater_config.public_key = shell.cfg.updater.public_key;
  updater_config.current_version = shell.cfg.version_text;
  updater_config.windows_install_mode = shell.cfg.updater.windows_install_mode;
  shell.bridge =
      std::make_unique<Bridge>(std::move(updater_config), shell.cfg.version_text,
                               [](std::function<void()> fn) { post_to_main(std::move(fn)); });

  // An ephemeral context: the page keeps nothing on disk.
  shell.context = webkit_web_context_new_ephemeral();
  // One page from memory: no back-forward page cache, small memory caches.
  webkit_web_context_set_cache_model(shell.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(shell.context, SCHEME, serve_asset, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(on_automation_started),
                     &shell);
  }

  GdkPixbuf* icon = icon_pixbuf(shell.cfg.default_window_icon);
  if (icon != nullptr) gtk_window_set_default_icon(icon);
  for (const auto& wc : shell.cfg.windows) create_window(shell, wc, icon);
  if (icon != nullptr) g_object_unref(icon);

  if (setup) {
    auto result = setup(shell);
    if (!result) {
      for (auto& [view, state] : std::map(shell.by_view))
        if (state->window) gtk_widget_destroy(GTK_WIDGET(state->window));
      g_object_unref(shell.context);
      return tembrook::unexpected(core::ShellError{std::move(result).error()});
    }
  }
  if (shell.open_windows > 0) gtk_main();
  g_object_unref(shell.context);
  return {};
}

}  // namespace kestrow::shell
