// The built-in configuration and the two values parsed while it is built.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/config.hpp"

using kestrow::shell::build_config;
using kestrow::shell::BuildSettings;
using kestrow::shell::parse_semver;
using kestrow::shell::parse_url;
using kestrow::shell::SemVer;

// Checks the fields build_config() fills when called without settings; the ASSERT stops before a
// failed result is dereferenced and prints its error text.
TEST(BuildConfig, HoldsTheBuiltInValues) {
  auto built = build_config();
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto& c = *built;
  EXPECT_EQ(c.product_name, "Quorvane");
  EXPECT_EQ(c.version_text, "1.0.0");
  EXPECT_EQ(c.version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(c.identifier, "com.glimmerfen-mod.kestrow");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorvane");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.resizable && w.decorations && w.visible && w.focus && w.file_drop_enabled);
  EXPECT_FALSE(w.center || w.maximized || w.fullscreen || w.transparent || w.always_on_top ||
               w.skip_taskbar);
  EXPECT_TRUE(c.updater.active);
  EXPECT_FALSE(c.updater.dialog);
  // The expectation is the parsed form of the same compile-time endpoint value, so it holds
  // whether parse_url keeps the text as written or rewrites it.
  EXPECT_EQ(c.updater.endpoints,
            std::vector<std::string>{*parse_url(QUORVANE_UPDATER_ENDPOINT_VALUE)});
  EXPECT_EQ(c.updater.public_key, QUORVANE_UPDATER_PUBLIC_KEY_VALUE);
  EXPECT_EQ(c.updater.windows_install_mode, "passive");
  EXPECT_EQ(c.fs_scope.allow, std::vector<std::string>{"$DOCUMENT/**/*"});
  EXPECT_TRUE(c.fs_scope.deny.empty());
  EXPECT_FALSE(c.csp.has_value());
  EXPECT_EQ(c.dist_dir, "../dist/quorvane");
  // Equal data() pointers show the config refers to the embedded asset table itself, not to other
  // bytes of equal content.
  EXPECT_EQ(c.assets.data(), kestrow::shell::embedded_assets().data());
  EXPECT_EQ(c.script_hashes.size(), kestrow::shell::script_hashes().size());
}

// 32 by 32 pixels at 4 bytes each is 32*32*4 = 4096 bytes, compared byte for byte with the file
// named by QUORVANE_ICON_RGBA, read in binary mode so no byte is translated.
TEST(BuildConfig, WindowIconIsTheCommittedPixels) {
  const auto c = build_config();
  ASSERT_TRUE(c.has_value());
  const auto& icon = c->default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  std::ifstream in(QUORVANE_ICON_RGBA, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size()), file);
}

// Each failure's message must quote the rejected input, so a caller can tell which setting broke;
// "1.0" fails because a version needs three numeric parts.
TEST(BuildConfig, FailsOnABadEndpointOrVersion) {
  const std::string key = QUORVANE_UPDATER_PUBLIC_KEY_VALUE;
  EXPECT_TRUE(build_config(BuildSettings{"1.0.0", "https://example.invalid/a.json", key}));
  const auto bad_url = build_config(BuildSettings{"1.0.0", "not a url", key});
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_NE(bad_url.error().find("not a url"), std::string::npos);
  const auto bad_version = build_config(BuildSettings{"1.0", "https://example.invalid/", key});
  ASSERT_FALSE(bad_version.has_value());
  EXPECT_NE(bad_version.error().find("1.0"), std::string::npos);
}

// Each accepted text must come back unchanged from to_string, so parsing loses nothing. Leading
// zeros are allowed in build metadata ("+001") but not in a numeric pre-release part ("-01").
// 18446744073709551615 is 2^64-1, the largest 64-bit unsigned value; one more overflows.
TEST(ParseSemver, FollowsTheGrammar) {
  struct Case {
    const char* text;
    bool ok;
    SemVer value;
  };
  const std::vector<Case> cases = {
      {"1.0.0", true, {1, 0, 0, "", ""}},
      {"0.0.0", true, {0, 0, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.2.3-alpha.1", true, {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.3.7", true, {1, 2, 3, "0.3.7", ""}},
      {"1.2.3+build.5", true, {1, 2, 3, "", "build.5"}},
      {"1.2.3-rc-1+exp.sha.5114f85", true, {1, 2, 3, "rc-1", "exp.sha.5114f85"}},
      {"1.2.3+001", true, {1, 2, 3, "", "001"}},
      {"18446744073709551615.0.0", true, {18446744073709551615u, 0, 0, "", ""}},
      {"", false, {}},
      {"1", false, {}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.00.0", false, {}},
      {"v1.0.0", false, {}},
      {" 1.0.0", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0+", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-a..b", false, {}},
      {"1.0.0-a_b", false, {}},
      {"-1.0.0", false, {}},
      {"18446744073709551616.0.0", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_semver(c.text);
    // An ASSERT, so a text wrongly rejected stops the case before *v would be read from an empty
    // result.
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
}

// Only absolute URLs pass: a missing scheme or host, a space in the host or an unclosed IPv6
// bracket is refused.
TEST(ParseUrl, AcceptsAbsoluteUrlsOnly) {
  for (const char* ok : {"https://updates.example.invalid/quorvane/latest.json",
                         "http://127.0.0.1:38917/latest.json"})
    EXPECT_TRUE(parse_url(ok).has_value()) << ok;
  for (const char* bad :
       {"", "latest.json", "/quorvane/latest.json", "https://", "http://a b/", "https://[::1/x"})
    EXPECT_FALSE(parse_url(bad).has_value()) << bad;
  // The explicit length 12 keeps the NUL inside the view, where a plain C string would end at it,
  // so this checks that a NUL inside the text is rejected.
  EXPECT_FALSE(parse_url(std::string_view("https://a/\0b", 12)).has_value());
}
