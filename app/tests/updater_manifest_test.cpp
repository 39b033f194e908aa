/*
 * Tests the manifest parser and the RFC 3339 checker directly on inline text, with no server
 * involved. Manifests come in two forms: one with the download at the top level, and one with a
 * "platforms" object keyed by target name. Each malformed input must produce one exact error text.
 * Type and syntax faults share the generic text, while missing download fields and bad dates each
 * have their own. A deeply nested document must be refused rather than crash the parser.
 */
#include <gtest/gtest.h>

#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

// This is the key looked up inside "platforms". Entries under other keys, such as
// "windows-x86_64", are ignored.
constexpr const char* TARGET_NAME = "linux-x86_64";

// In the per-platform form, url, signature and with_elevated_task all come from the linux entry,
// where the flag is true.
TEST(UpdaterManifest, ReadsBothForms) {
  const auto per_platform = parse_manifest(R"({
    "version": "1.2.0", "notes": "Faster replays", "pub_date": "2024-05-01T12:30:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://h/w.msi", "signature": "d2lu", "with_elevated_task": false},
      "linux-x86_64": {"url": "https://h/l", "signature": "bGlu", "with_elevated_task": true}
    }})",
                                           TARGET_NAME);
  ASSERT_TRUE(per_platform) << per_platform.error();
  EXPECT_EQ(per_platform->version, "1.2.0");
  EXPECT_EQ(per_platform->body, "Faster replays");
  EXPECT_EQ(per_platform->date, "2024-05-01T12:30:00Z");
  EXPECT_EQ(per_platform->url, "https://h/l");
  EXPECT_EQ(per_platform->signature, "bGlu");
  EXPECT_TRUE(per_platform->with_elevated_task);

  // In the top-level form, a pre-release version is accepted. Absent notes and pub_date give empty
  // strings, and the absent flag gives false.
  const auto top = parse_manifest(
      R"({"version": "2.0.0-rc.1", "url": "https://h/p", "signature": "c2ln"})", TARGET_NAME);
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(top->version, "2.0.0-rc.1");
  EXPECT_EQ(top->body, "");
  EXPECT_EQ(top->date, "");
  EXPECT_EQ(top->url, "https://h/p");
  EXPECT_EQ(top->signature, "c2ln");
  EXPECT_FALSE(top->with_elevated_task);
}

TEST(UpdaterManifest, FailuresGiveTheirTexts) {
  const std::string invalid(ERR_INVALID_RELEASE);
  const std::string no_url(ERR_NO_URL);
  const std::string no_sig(ERR_NO_SIGNATURE);
  // ERR_PUB_DATE is a prefix, and the specific fault from the date check is appended to it, as the
  // expectations below show.
  const std::string date(ERR_PUB_DATE);
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // This fragment is a valid top-level download, so each case that includes it can fail only on
  // the field under test.
  const std::string download = R"("url": "https://h/p", "signature": "c2ln")";
  // An empty url counts as no url, and a null signature counts as no signature. When "platforms"
  // is present, a missing entry for this target reports no url, even though a top-level download
  // exists.
  const Case cases[] = {
      {"not JSON", "<html>503</html>", invalid},
      {"empty", "", invalid},
      {"truncated", R"({"version": "1.2.0", )", invalid},
      {"an array", R"([{"version": "1.2.0"}])", invalid},
      {"a text", R"("1.2.0")", invalid},
      {"no version", "{" + download + "}", invalid},
      {"version not a text", R"({"version": 2, )" + download + "}", invalid},
      {"version not semantic", R"({"version": "v1.2", )" + download + "}", invalid},
      {"notes not a text", R"({"version": "1.2.0", "notes": [], )" + download + "}", invalid},
      {"platforms not an object", R"({"version": "1.2.0", "platforms": []})", invalid},
      {"invalid UTF-8", "{\"version\": \"1.2.0\", \"notes\": \"\xff\", " + download + "}", invalid},
      {"pub_date not a date", R"({"version": "1.2.0", "pub_date": "yesterday", )" + download + "}",
       date + "the year is not four digits"},
      {"pub_date without offset",
       R"({"version": "1.2.0", "pub_date": "2024-05-01T12:30:00", )" + download + "}",
       date + "expected an offset: 'Z' or +hh:mm or -hh:mm"},
      {"pub_date a number", R"({"version": "1.2.0", "pub_date": 1714566600, )" + download + "}",
       date + "expected a date-time text"},
      {"no url at the top", R"({"version": "1.2.0", "signature": "c2ln"})", no_url},
      {"empty url", R"({"version": "1.2.0", "url": "", "signature": "c2ln"})", no_url},
      {"no signature at the top", R"({"version": "1.2.0", "url": "https://h/p"})", no_sig},
      {"signature null", R"({"version": "1.2.0", "url": "https://h/p", "signature": null})",
       no_sig},
      {"no entry for this platform",
       R"({"version": "1.2.0", "platforms": {"windows-x86_64": {)" + download + "}}}", no_url},
      {"platform entry without url",
       R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})", no_url},
      {"platform entry without signature",
       R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://h/p"}}})", no_sig},
      // The per-platform form wins: a top-level download is not used for it.
      {"top-level download beside platforms",
       R"({"version": "1.2.0", "platforms": {}, )" + download + "}", no_url},
  };
  for (const auto& c : cases) {
    const auto result = parse_manifest(c.text, TARGET_NAME);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST(UpdaterManifest, NestingDoesNotExhaustTheStack) {
  // The notes value opens 100000 arrays and never closes them. The parser must answer with the
  // generic text instead of recursing that deep.
  const std::string deep = R"({"version": "1.2.0", "notes": )" + std::string(100000, '[');
  const auto result = parse_manifest(deep, TARGET_NAME);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ERR_INVALID_RELEASE);
}

TEST(UpdaterDate, ChecksRfc3339) {
  struct Case {
    const char* text;
    const char* fault;  // nullptr: valid
  };
  // The leap-year cases follow the Gregorian rule: 2024 and 2000 have a 29 February, but 2023 does
  // not, and neither does 1900 (divisible by 100 but not by 400). Second 60 is allowed as a leap
  // second, while 61 is refused. Lowercase 't' and 'z' and a "-00:00" offset are accepted.
  const Case cases[] = {
      {"2024-05-01T12:30:00Z", nullptr},
      {"2024-05-01t12:30:00z", nullptr},
      {"2024-05-01T12:30:00.123456789+02:00", nullptr},
      {"2024-02-29T00:00:00-00:00", nullptr},
      {"2000-02-29T23:59:60Z", nullptr},
      {"2023-02-29T00:00:00Z", "the day is out of range"},
      {"1900-02-29T00:00:00Z", "the day is out of range"},
      {"2024-04-31T00:00:00Z", "the day is out of range"},
      {"2024-00-10T00:00:00Z", "the month is out of range"},
      {"2024-13-10T00:00:00Z", "the month is out of range"},
      {"24-05-01T12:30:00Z", "the year is not four digits"},
      {"2024/05/01T12:30:00Z", "expected '-' after the year"},
      {"2024-5-01T12:30:00Z", "the month is not two digits"},
      {"2024-05-01 12:30:00Z", "expected 'T' between the date and the time"},
      {"2024-05-01", "expected 'T' between the date and the time"},
      {"2024-05-01T24:00:00Z", "the hour is out of range"},
      {"2024-05-01T12:60:00Z", "the minute is out of range"},
      {"2024-05-01T12:30:61Z", "the second is out of range"},
      {"2024-05-01T12:30:00.Z", "expected digits after the decimal point"},
      {"2024-05-01T12:30:00+0200", "expected ':' in the offset"},
      {"2024-05-01T12:30:00+24:00", "the offset hour is out of range"},
      {"2024-05-01T12:30:00+02:60", "the offset minute is out of range"},
      {"2024-05-01T12:30:00Z ", "unexpected text after the date and time"},
      {"", "the year is not four digits"},
  };
  for (const auto& c : cases) {
    // The result is an empty optional when the text is valid, or else the text of the first fault
    // found.
    const auto fault = rfc3339_fault(c.text);
    if (c.fault == nullptr) {
      EXPECT_FALSE(fault) << c.text << ": " << fault.value_or("");
    } else {
      // value_or("(valid)") makes an input that was wrongly accepted show up as a readable
      // mismatch, not as an empty string.
      EXPECT_EQ(fault.value_or("(valid)"), c.fault) << c.text;
    }
  }
}

}  // namespace
}  // namespace kestrow::shell::updater::detail
