// The game-file paths under the Documents folder, and the error conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/mod.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace kestrow {
namespace {

namespace fs = std::filesystem;

using kestrow::testing::TempDir;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each case joins a documents folder with one of the two relative constants. The "/" and
// "/data/docs/" roots show that a trailing separator on the documents side is not doubled, and the
// non-ASCII documents folder passes through byte for byte.
TEST(JoinGamePath, BackslashesBecomeSeparatorsWithoutDoubling) {
  const struct {
    std::string documents;
    std::string_view relative;
    std::string want;
  } cases[] = {
      {"/home/player/Documents", core::REPLAY_RELATIVE,
       "/home/player/Documents/My Games/Dawn of War II - Retribution/Playback/temp.rec"},
      {"/home/player/Documents", core::LOGFILE_RELATIVE,
       "/home/player/Documents/My Games/Dawn of War II - Retribution/Logfiles/warnings.txt"},
      {"/", core::REPLAY_RELATIVE, "/My Games/Dawn of War II - Retribution/Playback/temp.rec"},
      {"/data/docs/", core::LOGFILE_RELATIVE,
       "/data/docs/My Games/Dawn of War II - Retribution/Logfiles/warnings.txt"},
      {"/home/j\xC3\xB6rg/Dokumente \xE6\x96\x87\xE6\xA1\xA3", core::REPLAY_RELATIVE,
       "/home/j\xC3\xB6rg/Dokumente \xE6\x96\x87\xE6\xA1\xA3/My Games/Dawn of War II - "
       "Retribution/Playback/temp.rec"},
  };
  // These lengths pin both relative constants, so any edit to either one fails here as well as in
  // the joined-path cases below.
  EXPECT_EQ(core::REPLAY_RELATIVE.size(), 55U);
  EXPECT_EQ(core::LOGFILE_RELATIVE.size(), 59U);
  for (const auto& c : cases)
    EXPECT_EQ(core::join_game_path(c.documents, c.relative).string(), c.want) << c.documents;
}

TEST(UserDirs, DocumentsEntry) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"home-relative", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/h/Docs"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/documents\"", "/srv/documents"},
      {"relative", "XDG_DOCUMENTS_DIR=\"Papers\"\n", "/h/Papers"},
      {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/h"},
      {"trailing slash kept", "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\n", "/h/Docs/"},
      {"escapes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"D\\\\ocs\\$\"\n", "/h/My \"D\\ocs$"},
      {"non-ASCII", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente \xC3\xA4\"\n", "/h/Dokumente \xC3\xA4"},
      {"comments and others",
       "# XDG_DOCUMENTS_DIR=\"/no\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = "
       "\"$HOME/D\"\n",
       "/h/D"},
      {"last one wins", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
      {"empty is unset", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"\"\n", std::nullopt},
      {"unquoted is ignored", "XDG_DOCUMENTS_DIR=/a\n", std::nullopt},
      {"unclosed is ignored", "XDG_DOCUMENTS_DIR=\"/a\n", std::nullopt},
      {"another variable", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
      {"missing", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
  };
  // A later assignment overrides an earlier one, and an empty one clears the result to nullopt.
  // Unquoted or unclosed values, or a value naming another variable such as $HOMEDIR, never
  // produce a path.
  for (const auto& c : cases)
    EXPECT_EQ(platform::parse_user_dirs_documents(c.text, "/h"), c.want) << c.name;
}

// documents_dir_from takes the home folder and XDG_CONFIG_HOME as arguments rather than reading
// the environment, so each case can be tried without touching process state.
TEST(DocumentsDir, FromUserDirsFileOrDefault) {
  TempDir home;
  const std::string h = home.path().string();
  // No user-dirs.dirs: $HOME/Documents.
  EXPECT_EQ(platform::documents_dir_from(h, std::nullopt), home.path() / "Documents");
  // ~/.config/user-dirs.dirs is read when XDG_CONFIG_HOME is unset, empty or relative.
  write(home.path() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dok\"\n");
  // The three values cover an unset, an empty and a relative XDG_CONFIG_HOME. Each falls back to
  // ~/.config, so the file written just above gives h + "/Dok".
  for (const std::optional<std::string>& xdg :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"rel"}})
    EXPECT_EQ(platform::documents_dir_from(h, xdg), fs::path(h + "/Dok"));
  // $XDG_CONFIG_HOME/user-dirs.dirs when it is set.
  write(home.path() / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/elsewhere\"\n");
  // An absolute XDG_CONFIG_HOME is used instead of ~/.config, and an absolute XDG_DOCUMENTS_DIR is
  // returned without the home prefix.
  EXPECT_EQ(platform::documents_dir_from(h, (home.path() / "cfg").string()),
            fs::path("/elsewhere"));
  // No home folder: no Documents folder.
  EXPECT_EQ(platform::documents_dir_from(std::nullopt, std::nullopt), std::nullopt);
  // An empty home counts the same as no home at all.
  EXPECT_EQ(platform::documents_dir_from("", std::nullopt), std::nullopt);
}

// REPLAY_PATH and LOGFILE_PATH are built once per process; this is the only
// test that uses them, and it sets the environment before their first use.
TEST(GamePaths, BuiltOnceFromTheEnvironment) {
  // The user-dirs file points Documents at $HOME/Mine, so both expected paths below sit under
  // home/Mine.
  TempDir home;
  write(home.path() / "xdg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mine\"\n");
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "xdg").c_str(), 1);

  // Eight threads race for the first call. Odd indices ask for the replay path and even ones for
  // the log path, and each thread stores the pointer it received.
  std::vector<const fs::path*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back(
        [&seen, i] { seen[i] = i % 2 ? core::REPLAY_PATH() : core::LOGFILE_PATH(); });
  for (auto& t : threads) t.join();

  const fs::path* replay = core::REPLAY_PATH();
  const fs::path* logfile = core::LOGFILE_PATH();
  ASSERT_NE(replay, nullptr);
  ASSERT_NE(logfile, nullptr);
  // Pointer equality, not path equality, is checked here: every thread must have received the same
  // object, which shows that each path is built once and then shared.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i % 2 ? replay : logfile);
  EXPECT_EQ(*replay, home.path() / "Mine/My Games/Dawn of War II - Retribution/Playback/temp.rec");
  EXPECT_EQ(*logfile,
            home.path() / "Mine/My Games/Dawn of War II - Retribution/Logfiles/warnings.txt");

  // Later changes of the environment change nothing.
  ::setenv("HOME", "/elsewhere", 1);
  // Both the address and the value are checked, so the cached object is neither replaced nor
  // rewritten after HOME changes.
  EXPECT_EQ(core::REPLAY_PATH(), replay);
  EXPECT_EQ(*core::REPLAY_PATH(),
            home.path() / "Mine/My Games/Dawn of War II - Retribution/Playback/temp.rec");
}

// Each from_* conversion wraps the source error's display text in AppError::other. Errno 2 renders
// as the standard strerror text followed by "(os error 2)".
TEST(AppErrorConversions, CarryTheDisplayText) {
  EXPECT_EQ(core::from_io_error(core::IoError::from_errno(2)),
            core::AppError::other("No such file or directory (os error 2)"));
  EXPECT_EQ(core::from_utf8_error({"invalid utf-8 sequence of 1 bytes from index 3"}),
            core::AppError::other("invalid utf-8 sequence of 1 bytes from index 3"));
  // An empty text stays empty rather than being replaced with a default.
  EXPECT_EQ(core::from_shell_error({""}), core::AppError::other(""));
  EXPECT_EQ(core::from_http_error({"builder error"}), core::AppError::other("builder error"));
  // Watch errors collapse to the fixed text "Notify error" whatever their count, none included, so
  // their own texts are dropped.
  for (std::size_t n : {0U, 1U, 3U}) {
    std::vector<core::WatchError> errors(n, core::WatchError{"inotify failed"});
    EXPECT_EQ(core::from_watch_errors(std::move(errors)), core::AppError::other("Notify error"));
  }
  // The two not-found errors each compare equal to themselves and unequal to each other.
  EXPECT_EQ(core::AppError::logfile_not_found(), core::AppError::logfile_not_found());
  EXPECT_NE(core::AppError::logfile_not_found(), core::AppError::replay_not_found());
}

}  // namespace
}  // namespace kestrow
