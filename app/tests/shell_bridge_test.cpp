// The commands behind quorvane.invoke, with a main loop stood in by a queue.
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"
#include "support/http_server.hpp"

using kestrow::shell::Answer;
using kestrow::shell::Bridge;

namespace {

// Collects what the bridge posts to "the main loop" and runs it on the test's
// thread, as the real loop would.
class FakeLoop {
 public:
  Bridge::Post poster() {
    return [this](std::function<void()> fn) {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
      cv_.notify_all();
    };
  }
  // Runs posted functions until `done` holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return !queue_.empty(); });
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

kestrow::shell::updater::UpdaterConfig closed_port_config() {
  kestrow::shell::updater::UpdaterConfig c;
  c.endpoint = "http://127.0.0.1:1/latest.json";  // nothing listens there
  c.public_key = QUORVANE_UPDATER_PUBLIC_KEY_VALUE;
  c.current_version = "1.0.0";
  return c;
}

Answer call(Bridge& bridge, FakeLoop& loop, const std::string& command) {
  std::optional<Answer> got;
  int calls = 0;
  bridge.invoke(command, [&](Answer a) {
    ++calls;
    got = std::move(a);
  });
  loop.run_until([&] { return got.has_value(); });
  EXPECT_EQ(calls, 1);
  return *got;
}

}  // namespace

TEST(Bridge, AnswersEachCommand) {
  FakeLoop loop;
  Bridge bridge(closed_port_config(), "1.0.0", loop.poster());

  const Answer version = call(bridge, loop, "app_version");
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.envelope(), R"({"ok":"1.0.0"})");

  const Answer unknown = call(bridge, loop, "read_file");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.envelope(), R"({"err":"unknown command: read_file"})");

  // Without a found update there is nothing to install.
  const Answer install = call(bridge, loop, "install_update");
  EXPECT_FALSE(install.ok);
  EXPECT_FALSE(install.error.empty());

  const Answer check = call(bridge, loop, "check_update");
#if QUORVANE_HAVE_UPDATER
  // The manifest cannot be fetched: an error text for the page's console.
  EXPECT_FALSE(check.ok);
  EXPECT_FALSE(check.error.empty());
#else
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.envelope(), R"({"ok":{"available":false}})");
  const Answer relaunch = call(bridge, loop, "relaunch");
  EXPECT_EQ(relaunch.envelope(), R"({"err":"updater not available"})");
#endif
}

TEST(Answer, EnvelopeCarriesTextsAsData) {
  EXPECT_EQ(Answer::failure("quote \" and </script>").envelope(),
            R"({"err":"quote \" and </script>"})");
  EXPECT_EQ(Answer::value(R"({"available":true,"version":"2.0.0"})").envelope(),
            R"({"ok":{"available":true,"version":"2.0.0"}})");
  EXPECT_EQ(Answer::value("null").envelope(), R"({"ok":null})");
  EXPECT_EQ(Answer::value("{broken").envelope(), R"({"err":"malformed answer"})");
}

#if QUORVANE_HAVE_UPDATER
// The page reads what the bridge answers for a published update: both sides'
// tests use the same two files, so a member renamed on one side fails here or
// in the page's update test.
TEST(Bridge, CheckUpdateAnswersWhatThePageReads) {
  const auto read = [](const char* name) {
    std::ifstream in(std::string(QUORVANE_BRIDGE_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string manifest = read("update-manifest.json");
  ASSERT_FALSE(manifest.empty());
  kestrow::testing::HttpServer server([&](const kestrow::testing::HttpRequest&) {
    kestrow::testing::HttpResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = manifest;
    return response;
  });

  auto config = closed_port_config();
  config.endpoint = server.url("/latest.json");
  FakeLoop loop;
  Bridge bridge(config, "1.0.0", loop.poster());
  const Answer check = call(bridge, loop, "check_update");
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(nlohmann::json::parse(check.value_json),
            nlohmann::json::parse(read("check-update-available.json")));
}
#endif
