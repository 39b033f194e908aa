// check() against manifests served on the loopback interface.
#include <gtest/gtest.h>

#include "shell/updater_internal.hpp"
#include "updater_probe/test_support.hpp"

namespace kestrow::shell::updater {
namespace {

using namespace kestrow::testing::updater;

// Only the endpoint and the current version are set; every other field keeps its default, and
// "1.0.0" is the baseline each case in ComparesThePublishedVersion is compared against.
UpdaterConfig config_for(const std::string& endpoint) {
  UpdaterConfig config;
  config.endpoint = endpoint;
  config.current_version = "1.0.0";
  return config;
}

// Builds the top-level form, with the download fields beside the version. Notes, a valid pub_date,
// url and signature are fixed so that only the version differs between cases.
std::string top_form(const std::string& version) {
  return R"({"version": ")" + version +
         R"(", "notes": "n", "pub_date": "2024-05-01T12:30:00Z", "url": "http://127.0.0.1/p", "signature": "c2ln"})";
}

// Builds the per-platform form. The two entries carry different urls and signatures, so a test can
// tell which entry was taken; the expectations below take the linux-x86_64 one.
std::string platforms_form(const std::string& version) {
  return R"({"version": ")" + version + R"(", "notes": "Better uploads", "platforms": {
      "windows-x86_64": {"url": "http://127.0.0.1/w", "signature": "d2lu", "with_elevated_task": true},
      "linux-x86_64": {"url": "http://127.0.0.1/l", "signature": "bGlu", "with_elevated_task": false}}})";
}

TEST(UpdaterCheck, ComparesThePublishedVersion) {
  TempDir dir;
  LoopbackServer server(dir.path());
  struct Case {
    const char* name;
    std::string manifest;
    const char* offered;  // nullptr: up to date
  };
  // Under semantic-version precedence, build metadata is ignored, so "1.0.0+build.9" equals the
  // current version. A pre-release sorts below its release, so "1.0.0-rc.1" is lower than 1.0.0
  // but "1.1.0-beta.2" is higher. Only strictly higher versions are offered.
  const Case cases[] = {
      {"same version", top_form("1.0.0"), nullptr},
      {"same version with build metadata", top_form("1.0.0+build.9"), nullptr},
      {"lower version", platforms_form("0.9.12"), nullptr},
      {"pre-release of the current version", top_form("1.0.0-rc.1"), nullptr},
      {"higher version, per platform", platforms_form("1.0.1"), "1.0.1"},
      {"higher version, at the top", top_form("2.0.0"), "2.0.0"},
      {"pre-release of a higher version", top_form("1.1.0-beta.2"), "1.1.0-beta.2"},
  };
  // Numbering the files (m0.json, m1.json, ...) gives every case a URL of its own, so no case can
  // be answered with an earlier manifest.
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = "m" + std::to_string(n++) + ".json";
    write_file(dir / file, c.manifest);
    // The result has two layers: the outer one fails on an error, and the inner optional is empty
    // when the client is up to date.
    const auto result = check(config_for(server.url("/" + file)));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    if (c.offered == nullptr) {
      EXPECT_FALSE(result->has_value()) << c.name;
    } else {
      ASSERT_TRUE(result->has_value()) << c.name;
      EXPECT_EQ((*result)->version, c.offered) << c.name;
    }
  }

  // What the page is given of an offered update.
  write_file(dir / "offer.json", platforms_form("1.2.0"));
  // The page gets `body` from the manifest's "notes", and url and signature from the chosen
  // platform entry, not from the top level.
  const auto offer = check(config_for(server.url("/offer.json")));
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ((*offer)->body, "Better uploads");
  EXPECT_EQ((*offer)->url, "http://127.0.0.1/l");
  EXPECT_EQ((*offer)->signature, "bGlu");
}

TEST(UpdaterCheck, FailuresGiveTheirTexts) {
  TempDir dir;
  LoopbackServer server(dir.path());
  // This generic text is expected for every failure that is not about a single field, whether the
  // cause is transport, status, size or parsing.
  const std::string invalid(detail::ERR_INVALID_RELEASE);
  struct Case {
    const char* name;
    std::string path;
    std::string manifest;  // written to `path` when not empty
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", "/page.json", "<html><body>Maintenance</body></html>", invalid},
      {"missing on the server", "/none.json", "", invalid},
      {"server error", "/status/500", "", invalid},
      {"larger than the limit", "/endless", "", invalid},
      {"redirect to a local file", "/redirect?to=file:///etc/hostname", "", invalid},
      {"bad pub_date", "/date.json",
       R"({"version": "1.1.0", "pub_date": "2024-13-01T00:00:00Z", "url": "u", "signature": "s"})",
       "invalid value for `pub_date`: the month is out of range"},
      {"no url", "/url.json", R"({"version": "1.1.0", "platforms": {"linux-x86_64": {}}})",
       "the `url` field was not set on the updater response"},
      {"no signature", "/sig.json", R"({"version": "1.1.0", "url": "http://127.0.0.1/p"})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    // An empty manifest means nothing is written, so the path is left missing on purpose.
    // substr(1) drops the leading '/' so the file lands inside `dir`.
    if (!c.manifest.empty()) write_file(dir / c.path.substr(1), c.manifest);
    const auto result = check(config_for(server.url(c.path)));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // No server at all.
  const auto unreachable = check(config_for("http://127.0.0.1:1/latest.json"));
  // A failed connection gets the same generic text as an unreadable manifest, not a text of its
  // own.
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), invalid);
}

}  // namespace
}  // namespace kestrow::shell::updater
