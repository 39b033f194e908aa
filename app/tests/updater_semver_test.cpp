/*
 * Checks that parse_semver accepts exactly the valid strings of the semantic versioning grammar
 * listed below and splits a version into its parts. It also checks that compare_precedence orders
 * parsed versions by that grammar's precedence rules, ignoring build metadata. The order helper
 * parses two texts and compares them, so each precedence check reads as a pair of strings.
 */
#include <gtest/gtest.h>

#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

TEST(UpdaterSemver, ReadsTheGrammar) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Numeric core fields fit an unsigned 64-bit value: 18446744073709551615 is accepted and one
  // more is not. A numeric pre-release identifier is accepted at any length. Leading zeros are
  // refused in numeric fields and identifiers, but "--" is a valid alphanumeric identifier.
  const Case cases[] = {
      {"1.0.0", true},
      {"0.0.0", true},
      {"1.2.3-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0.0-99999999999999999999999", true},
      {"18446744073709551615.0.0", true},
      {"", false},
      {"1", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"v1.0.0", false},
      {" 1.0.0", false},
      {"1.0.0 ", false},
      {"-1.0.0", false},
      {"1.0.0-", false},
      {"1.0.0-01", false},
      {"1.0.0-a..b", false},
      {"1.0.0-beta_1", false},
      {"1.0.0+", false},
      {"1.0.0+a+b", false},
      {"1.0.0+a..b", false},
      {"18446744073709551616.0.0", false},
      {"1.0.0-\xce\xb1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << '"' << c.text << '"';
  }
  const auto v = parse_semver("1.22.333-rc.1+build.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 22u);
  EXPECT_EQ(v->patch, 333u);
  // Pre-release identifiers are split at dots and kept as text, numeric ones included, while the
  // build metadata is not among them.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
}

// EXPECT_TRUE names the pair when either text fails to parse.
std::strong_ordering order(const char* a, const char* b) {
  const auto x = parse_semver(a);
  const auto y = parse_semver(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  return compare_precedence(*x, *y);
}

// Comparing every ordered pair of the 14 entries, the diagonal included, checks 196 results. Each
// entry equals itself, and every earlier entry is less than every later one in both directions of
// comparison.
TEST(UpdaterSemver, PrecedenceFollowsTheRules) {
  // Strictly increasing.
  const char* chain[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                         "1.0.0",      "1.0.1",        "1.1.0-0",       "1.1.0",
                         "2.0.0",      "10.0.0"};
  const auto n = std::size(chain);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const auto expected = i <=> j;
      EXPECT_EQ(order(chain[i], chain[j]), expected) << chain[i] << " vs " << chain[j];
    }
  }
}

TEST(UpdaterSemver, BuildMetadataAndLongNumbers) {
  EXPECT_EQ(order("1.0.0+a", "1.0.0+b"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.0.0-rc.1+x", "1.0.0-rc.1"), std::strong_ordering::equal);
  // The 20-digit identifier is wider than 64 bits, yet it still compares as the larger number.
  EXPECT_EQ(order("1.0.0-99999999999999999999", "1.0.0-9"), std::strong_ordering::greater);
  EXPECT_EQ(order("1.0.0-2", "1.0.0-10"), std::strong_ordering::less);  // numeric, not text
  EXPECT_EQ(order("1.0.0-10", "1.0.0-a"), std::strong_ordering::less);  // numeric below alpha
  EXPECT_EQ(order("1.0.0-B", "1.0.0-a"), std::strong_ordering::less);   // ASCII order
}

}  // namespace
}  // namespace kestrow::shell::updater::detail
