// Reading the game's log: decoding, line split and the line filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/logfile_reference.hpp"

#include "core/logfile.hpp"
#include "support/log_capture.hpp"

namespace kestrow::core::logfile {
namespace {

using kestrow::testing::reference_kept_lines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// U+FFFD, the replacement character, encoded as UTF-8.
const std::string FFFD = "\xEF\xBF\xBD";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One U+FFFD replaces each maximal prefix of a sequence that could have been valid; a byte that
// can never appear (C0, C1, F5 to FF) or a second byte outside its lead's allowed range restarts
// the count, so overlong E0 80 80 gives three replacements while truncated E2 82 gives one.
TEST(Utf8Lossy, OneReplacementPerMaximalIllFormedSubsequence) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"valid text is kept", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
      {"a U+FFFD of the input stays", FFFD, FFFD},
      {"truncated 2-byte at the end", "a\xC3", "a" + FFFD},
      {"truncated 2-byte before ASCII",
       "\xC3"
       "b",
       FFFD + "b"},
      {"truncated 3-byte",
       "\xE2\x82"
       "b",
       FFFD + "b"},
      {"truncated 4-byte",
       "\xF0\x9F\x98"
       "b",
       FFFD + "b"},
      {"truncated 4-byte at the end", "\xF0\x90\x80", FFFD},
      {"overlong C0", "\xC0\x80", repeat(FFFD, 2)},
      {"overlong C1", "\xC1\xBF", repeat(FFFD, 2)},
      {"overlong E0 80", "\xE0\x80\x80", repeat(FFFD, 3)},
      {"overlong F0 80", "\xF0\x80\x80\x80", repeat(FFFD, 4)},
      {"surrogate ED A0 80", "\xED\xA0\x80", repeat(FFFD, 3)},
      {"above U+10FFFF F4 90", "\xF4\x90\x80\x80", repeat(FFFD, 4)},
      {"byte F5", "\xF5", FFFD},
      {"byte FE FF", "\xFE\xFF", repeat(FFFD, 2)},
      {"five-byte form", "\xF8\x88\x80\x80\x80", repeat(FFFD, 5)},
      {"lone continuation", "a\x80z", "a" + FFFD + "z"},
      {"two continuations", "\x80\xBF", repeat(FFFD, 2)},
      {"lead then another lead", "\xE2\xC3\xA9", FFFD + "\xC3\xA9"},
      {"Unicode table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d"},
      {"line feed ends a sequence", "\xE2\x82\n", FFFD + "\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The function appends to the given string rather than replacing it.
    append_utf8_lossy(out, c.in);
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST(IsKeptLine, AnyFilterTextAnywhereCaseSensitive) {
  // Matching is a case-sensitive substring search: every filter text is kept wherever it appears
  // in a line, but dropping its last character or lowercasing it loses the match.
  for (const auto text : LINE_FILTER_TEXTS) {
    const std::string t(text);
    EXPECT_TRUE(is_kept_line(t)) << t;
    EXPECT_TRUE(is_kept_line("12:00:01.23   " + t + " and more")) << t;
    EXPECT_TRUE(is_kept_line("prefix " + t)) << t;
    EXPECT_FALSE(is_kept_line(t.substr(0, t.size() - 1))) << t;
    std::string lower = t;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(is_kept_line(lower)) << t;
  }
  EXPECT_FALSE(is_kept_line(""));
  EXPECT_FALSE(is_kept_line("GAME -- Loading map"));
}

// Lines split on LF only; a single CR just before the LF is removed and any other CR stays. A BOM
// is removed only at the very start, invalid bytes are replaced before filtering, and UTF-16 input
// is not decoded, so its interleaved NULs match no filter text.
TEST(KeptLines, SplitAndFilterRules) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {}},
      {"unrelated lines only", "MEM -- a\nSND -- b\n", {}},
      {"last line without line feed", "x\nFound profile: /steam/1", {"Found profile: /steam/1"}},
      {"CR LF", "GAME -- Frame 1\r\nGAME -- Frame 2\r\n", {"GAME -- Frame 1", "GAME -- Frame 2"}},
      {"two CRs keep one", "GAME -- Frame 1\r\r\n", {"GAME -- Frame 1\r"}},
      {"CR inside stays", "a\rGAME -- Frame\rb\n", {"a\rGAME -- Frame\rb"}},
      {"CR-only separators are one line", "x\rPlayerInfo y\rz\r", {"x\rPlayerInfo y\rz"}},
      {"empty lines are not kept", "\n\n\nPlayerInfo\n\n", {"PlayerInfo"}},
      {"BOM removed", "\xEF\xBB\xBFGAME -- Frame 9\n", {"GAME -- Frame 9"}},
      {"BOM only at the start", "GAME -- Frame \xEF\xBB\xBF\n", {"GAME -- Frame \xEF\xBB\xBF"}},
      {"truncated BOM is decoded", "\xEF\xBBGAME -- Frame\n", {FFFD + "GAME -- Frame"}},
      {"invalid bytes replaced, line kept", "\xFFPlayerInfo\xC3\n", {FFFD + "PlayerInfo" + FFFD}},
      {"lower case not kept", "found profile: /steam/1\n", {}},
      {"after a time stamp",
       "19:01:02.50  Found profile: /steam/2\n",
       {"19:01:02.50  Found profile: /steam/2"}},
      {"two filter texts, one line", "Match Started PlayerInfo\n", {"Match Started PlayerInfo"}},
      {"UTF-16 is not recognised",
       std::string("\xFF\xFE"
                   "F\0o\0u\0n\0d\0 \0p\0r\0o\0f\0i\0l\0e\0\n\0",
                   30),
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept_lines(c.bytes), c.lines) << c.name;
}

// Random byte strings built from line breaks, a BOM, halves of a two-byte UTF-8 sequence and whole
// or clipped filter texts are checked against the reference line-by-line filter; the fixed seed
// keeps any failure reproducible.
TEST(KeptLines, SameLinesAsTheLineByLineFilter) {
  std::vector<std::string> pieces = {
      "\n",   "\r",           "\r\n",      " ",        "x",     "GAME -- ", "\xC3",
      "\xA9", "\xEF\xBB\xBF", "Beginning", " mission", "Frame", "SimID"};
  for (const auto text : LINE_FILTER_TEXTS) {
    pieces.emplace_back(text);
    pieces.emplace_back(text.substr(0, text.size() - 1));
    pieces.emplace_back(text.substr(1));
  }
  std::mt19937 rng(20240607);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) bytes += pieces[rng() % pieces.size()];
    const auto want = reference_kept_lines(bytes);
    ASSERT_EQ(kept_lines(bytes), want) << "round " << round;

    // The same bytes read in pieces of 1 to 7 bytes through a small buffer.
    std::size_t offset = 0;
    // The same bytes are given 1 to 7 at a time into a 16-byte buffer, so CR LF pairs, the BOM,
    // UTF-8 sequences and filter texts fall across reads; once all bytes are given, n is 0, which
    // ends the input.
    const auto got = read_kept_lines(
        [&](char* buffer, std::size_t size) -> tembrook::Expected<std::size_t, IoError> {
          const std::size_t n = std::min({size, bytes.size() - offset, 1 + rng() % 7});
          std::memcpy(buffer, bytes.data() + offset, n);
          offset += n;
          return n;
        },
        16);
    ASSERT_TRUE(got);
    ASSERT_EQ(*got, want) << "round " << round;
  }
}

TEST(KeptLines, ReadErrorIsPassedOn) {
  int calls = 0;
  const auto got = read_kept_lines(
      [&](char* buffer, std::size_t size) -> tembrook::Expected<std::size_t, IoError> {
        // The first call gives a whole line and each later call fails, so a read error after data
        // has been read must still fail the whole result.
        if (calls++ > 0) return tembrook::unexpected(IoError::from_errno(5));
        const std::string_view text = "GAME -- Frame 1\n";
        std::memcpy(buffer, text.data(), std::min(size, text.size()));
        return std::min(size, text.size());
      });
  ASSERT_FALSE(got);
  // The error text is the system message followed by "(os error N)".
  EXPECT_EQ(got.error().what(), "Input/output error (os error 5)");
}

class ReadLogfile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in the buffer in place, so each test gets its own folder, which
    // TearDown removes with everything in it.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrow-logfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // Binary mode writes CR LF and invalid bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

// read_logfile replaces only lines: games and profile_steam_id keep their earlier values, CR LF
// endings lose the CR, and the valid two-byte sequence stays while the FF byte becomes U+FFFD.
TEST_F(ReadLogfile, ReplacesOnlyTheLines) {
  const auto path =
      write("warnings.txt", "MEM -- x\r\nGAME -- Frame 1\r\n\xD0\x9F\xFF PlayerInfo\nSND -- y\n");
  Logfile logfile;
  logfile.lines = {"old"};
  logfile.games.resize(2);
  logfile.profile_steam_id = 77;
  testing::LogCapture capture;
  ASSERT_TRUE(read_logfile(logfile, path));
  EXPECT_THAT(logfile.lines, ElementsAre("GAME -- Frame 1", "\xD0\x9F" + FFFD + " PlayerInfo"));
  EXPECT_EQ(logfile.games.size(), 2U);
  EXPECT_EQ(logfile.profile_steam_id, 77U);
  EXPECT_THAT(capture.messages(spdlog::level::debug, "kestrow::core::logfile"),
              ElementsAre("Reading logfile", "Done reading logfile"));
}

TEST_F(ReadLogfile, EmptyFileGivesNoLines) {
  Logfile logfile;
  logfile.lines = {"old"};
  ASSERT_TRUE(read_logfile(logfile, write("empty.txt", "")));
  EXPECT_THAT(logfile.lines, IsEmpty());
}

// A missing file and a missing parent folder both map to logfile_not_found, each logging one
// error, and lines are left as they were.
TEST_F(ReadLogfile, MissingFileIsLogfileNotFound) {
  Logfile logfile;
  logfile.lines = {"kept"};
  testing::LogCapture capture;
  for (const auto& path : {dir_ / "missing.txt", dir_ / "no-folder" / "warnings.txt"}) {
    const auto result = read_logfile(logfile, path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AppError::logfile_not_found());
  }
  EXPECT_THAT(logfile.lines, ElementsAre("kept"));
  EXPECT_THAT(capture.messages(spdlog::level::err, "kestrow::core::logfile"),
              ElementsAre("Could not find logfile!", "Could not find logfile!"));
}

// Opening a folder is not treated as a missing file: it gives an "other" error with the system
// text, logs nothing, and leaves lines untouched.
TEST_F(ReadLogfile, FolderIsOtherWithTheSystemText) {
  Logfile logfile;
  logfile.lines = {"kept"};
  testing::LogCapture capture;
  const auto result = read_logfile(logfile, dir_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::other("Is a directory (os error 21)"));
  EXPECT_THAT(logfile.lines, ElementsAre("kept"));
  EXPECT_THAT(capture.messages(spdlog::level::err, "kestrow::core::logfile"), IsEmpty());
}

}  // namespace
}  // namespace kestrow::core::logfile
