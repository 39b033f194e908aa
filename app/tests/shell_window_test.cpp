// The real window under a virtual X server: one run of the shell, observed
// from the start-up hook and from inside the page; the tests below check what
// was seen. Run through xvfb-run (see app/cmake/shell.cmake).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/gtk_app.hpp"

namespace shell = kestrow::shell;

namespace {

// Player and chat texts as a replay may hold them.
const std::string HOSTILE =
    "Nick \"the \\ Hammer\" \xE2\x80\xA8 next\xE2\x80\xA9 </script><script>window.pwned=1</script>"
    " \"); window.pwned=2; (\" <img src=x onerror=\"window.pwned=3\"> \xF0\x9F\x8F\x86";

// The fields of a game record that the page reads; a player name that looks
// like markup must show as text.
const std::string GAME = R"({
  "id": 4242,
  "ticks": 6050,
  "date": "2024-05-01 20:15",
  "status": "{\"response\":\"ok\"}",
  "map": {"path": "DATA:maps\\pvp\\e3_sanctuary"},
  "players": [
    {"name": "<b>Alpha</b>", "team": 0, "status": "Won"},
    {"name": "Beta", "team": 1, "status": "Killed"}
  ]
})";

struct Seen {
  bool ran = false;
  std::string run_error;
  bool window_before_hook = false;
  std::string page;     // location, title and bridge type as JSON
  std::string early;    // the events sent before the page was ready
  std::string hostile;  // the hostile payload as the page's listener got it
  std::string pwned;    // typeof window.pwned after the hostile payload
  std::string table;    // the page's text after a "new-game" event
  std::string invoke;   // app_version and an unknown command
  std::string fetches;  // an unknown path and the page itself
  std::string title;
  int width = 0;
  int height = 0;
  bool visible = false;
  bool resizable = false;
  bool decorated = false;
  bool has_icon = false;
  bool timed_out = false;
  bool emit_after_close_failed = false;
  std::shared_ptr<kestrow::core::Window> main_window;
};
Seen seen;

using Done = std::function<void(std::string)>;

// Runs `body` as the body of an async function in the page; `done` gets its
// result as text, or "ERROR: ..." when it threw.
void in_page(WebKitWebView* view, const std::string& body, Done done) {
  auto* boxed = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> cb(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string text = std::string("ERROR: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
          (*cb)(text);
          return;
        }
        char* text = jsc_value_to_string(value);
        std::string out = text ? text : "";
        g_free(text);
        g_object_unref(value);
        (*cb)(out);
      },
      boxed);
}

// Steps run one after another, each calling `next` when it is done.
using Step = std::function<void(std::function<void()> next)>;
void run_steps(std::shared_ptr<std::vector<Step>> steps, std::size_t i = 0) {
  if (i >= steps->size()) return;
  (*steps)[i]([steps, i] { run_steps(steps, i + 1); });
}

void scenario(WebKitWebView* view, GtkWindow* window, shell::App& app) {
  // The page's console on standard output, for the test's log.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                              TRUE);
  auto steps = std::make_shared<std::vector<Step>>();
  steps->push_back([view](auto next) {
    in_page(view,
            "return JSON.stringify({href: location.href, title: document.title,"
            " bridge: typeof window.quorvane, dispatch: typeof window.__quorvane_dispatch});",
            [next](std::string r) {
              seen.page = r;
              next();
            });
  });
  steps->push_back([view](auto next) {
    in_page(view,
            "return await new Promise(resolve => { const got = [];"
            " quorvane.listen('early', e => { got.push(e.payload);"
            " if (got.length === 3) resolve(JSON.stringify(got)); }); });",
            [next](std::string r) {
              seen.early = r;
              next();
            });
  });
  steps->push_back([view, &app](auto next) {
    // Sent from another thread, as the watcher does.
    auto window_handle = app.handle()->get_window("main");
    std::thread([window_handle] { (void)window_handle->emit("hostile", HOSTILE); }).join();
    in_page(view,
            "return await new Promise(resolve => quorvane.listen('hostile',"
            " e => resolve(e.payload)));",
            [next, view](std::string r) {
              seen.hostile = r;
              in_page(view, "return typeof window.pwned;", [next](std::string p) {
                seen.pwned = p;
                next();
              });
            });
  });
  steps->push_back([view, &app](auto next) {
    if (shell::EMBEDDED_ASSETS_PLACEHOLDER) return next();  // no page to show it
    // A game record as the watcher sends it, read by the page's own table,
    // once the table is on screen (the watcher's first game comes seconds
    // after start; the page keeps only games that arrive after its table).
    in_page(view,
            "for (let i = 0; i < 150 && !document.querySelector('tr'); i++)"
            " await new Promise(r => setTimeout(r, 100));"
            " return 'table';",
            [next, view, &app](std::string) {
              (void)app.handle()->get_window("main")->emit("new-game", GAME);
              in_page(view,
                      "for (let i = 0; i < 150; i++) {"
                      " const text = document.body.innerText;"
                      " if (text.includes('4242')) return text;"
                      " await new Promise(r => setTimeout(r, 100)); }"
                      " return 'no row: ' + document.body.innerText;",
                      [next](std::string r) {
                        seen.table = r;
                        next();
                      });
            });
  });
  steps->push_back([view](auto next) {
    in_page(view,
            "const version = await quorvane.invoke('app_version');"
            " let refused; try { await quorvane.invoke('read_file'); refused = 'resolved'; }"
            " catch (e) { refused = typeof e + ':' + e; }"
            " return JSON.stringify({version, refused});",
            [next](std::string r) {
              seen.invoke = r;
              next();
            });
  });
  steps->push_back([view](auto next) {
    in_page(view,
            "const missing = await fetch('missing-file.js');"
            " const page = await fetch('index.html');"
            " return JSON.stringify({missing: missing.status, page: page.status,"
            " type: page.headers.get('content-type'), text: await page.text()});",
            [next](std::string r) {
              seen.fetches = r;
              next();
            });
  });
  steps->push_back([window](auto) {
    seen.title = gtk_window_get_title(window);
    gtk_window_get_size(window, &seen.width, &seen.height);
    seen.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    seen.resizable = gtk_window_get_resizable(window);
    seen.decorated = gtk_window_get_decorated(window);
    seen.has_icon = gtk_window_get_icon(window) != nullptr;
    gtk_widget_destroy(GTK_WIDGET(window));
  });
  run_steps(steps);
}

class RealWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (seen.ran) return;
    seen.ran = true;
    auto config = shell::build_config(shell::BuildSettings{
        "1.0.0", "http://127.0.0.1:1/latest.json", shell::built_in_settings().updater_public_key});
    ASSERT_TRUE(config.has_value());
    shell::WindowHooks hooks;
    std::atomic<bool> started{false};
    hooks.on_load_finished = [&started](WebKitWebView* view, GtkWindow* window, shell::App& app) {
      if (started.exchange(true)) return;
      scenario(view, window, app);
    };
    // A guard, not a measurement: a stuck page must not hang the suite.
    g_timeout_add_seconds(
        90,
        [](gpointer) -> gboolean {
          seen.timed_out = true;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    auto result = shell::run(
        std::move(config).value(),
        [](shell::App& app) -> tembrook::Expected<void, std::string> {
          seen.main_window = app.handle()->get_window("main");
          seen.window_before_hook = seen.main_window != nullptr;
          // Before the page exists: held by the shell, then by the bridge.
          for (const char* n : {"1", "2", "3"}) (void)seen.main_window->emit("early", n);
          return {};
        },
        shell::RunOptions{}, std::move(hooks));
    if (!result) seen.run_error = result.error().message;
    if (seen.main_window) seen.emit_after_close_failed = !seen.main_window->emit("late", "x");
  }
};

nlohmann::json parsed(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << text;
  return j;
}

}  // namespace

TEST_F(RealWindow, RunsAndEndsWhenTheWindowCloses) {
  EXPECT_EQ(seen.run_error, "");
  EXPECT_FALSE(seen.timed_out);
  EXPECT_TRUE(seen.window_before_hook);
  EXPECT_TRUE(seen.emit_after_close_failed);
}

TEST_F(RealWindow, WindowHasTheConfiguredLook) {
  EXPECT_EQ(seen.title, "Quorvane");
  EXPECT_EQ(seen.width, 800);
  EXPECT_EQ(seen.height, 600);
  EXPECT_TRUE(seen.visible);
  EXPECT_TRUE(seen.resizable);
  EXPECT_TRUE(seen.decorated);
  EXPECT_TRUE(seen.has_icon);
}

TEST_F(RealWindow, PageIsServedFromTheTable) {
  const auto page = parsed(seen.page);
  EXPECT_EQ(page.value("href", ""), "quorvane://app/");
  EXPECT_EQ(page.value("bridge", ""), "object");
  EXPECT_EQ(page.value("dispatch", ""), "function");
  const auto fetches = parsed(seen.fetches);
  EXPECT_EQ(fetches.value("missing", 0), 404);
  EXPECT_EQ(fetches.value("page", 0), 200);
  EXPECT_EQ(fetches.value("type", ""), "text/html");
  const auto index = shell::decompress(*shell::find_asset("/index.html"));
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(fetches.value("text", ""), *index);
}

TEST_F(RealWindow, EventsReachThePageInOrderAndAsData) {
  EXPECT_EQ(seen.early, R"(["1","2","3"])");
  EXPECT_EQ(seen.hostile, HOSTILE);
  EXPECT_EQ(seen.pwned, "undefined");
}

TEST_F(RealWindow, NewGameShowsInThePagesTable) {
  if (shell::EMBEDDED_ASSETS_PLACEHOLDER) GTEST_SKIP() << "the page was not built";
  EXPECT_NE(seen.table.find("4242"), std::string::npos) << seen.table;
  EXPECT_NE(seen.table.find("<b>Alpha</b>"), std::string::npos) << seen.table;
  EXPECT_NE(seen.table.find("e3_sanctuary"), std::string::npos) << seen.table;
}

TEST_F(RealWindow, InvokeAnswersAndRejectsWithText) {
  const auto invoke = parsed(seen.invoke);
  EXPECT_EQ(invoke.value("version", ""), "1.0.0");
  EXPECT_EQ(invoke.value("refused", ""), "string:unknown command: read_file");
}
