// The directory watch on a real folder: which changes of the watched file
// pass, and that nothing else in the folder does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kestrow::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;

// Records every callback of a watch and lets the test wait for one kind.
class Recorder {
 public:
  // Runs on the watch's own thread. The path and the kind are appended together, so index i of
  // both vectors is one callback, and notify_all wakes any wait() that is blocked.
  void change(const fs::path& path, DirWatchChange kind) {
    const std::lock_guard lock(mutex_);
    paths_.push_back(path);
    kinds_.push_back(kind);
    cv_.notify_all();
  }
  // Only the message text is kept. It wakes waiters the same way as a change does, which lets a
  // test wait on errors_ alone.
  void error(WatchError e) {
    const std::lock_guard lock(mutex_);
    errors_.push_back(std::move(e.message));
    cv_.notify_all();
  }
  // Waits (generously; this is no timing check) until `done` holds.
  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    // The predicate form checks `done` under the lock, both before sleeping and after each notify,
    // so a callback that arrived before the wait began still counts. It returns false only when 20
    // s pass and `done` is still false.
    return cv_.wait_for(lock, 20s, done);
  }
  bool wait_for_kind(DirWatchChange kind) {
    // The predicate reads kinds_ directly because wait() calls it with mutex_ already held;
    // calling kinds() here would lock the same std::mutex a second time.
    return wait([&] { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); });
  }
  // Returns a copy made under the lock, so the test can examine it while callbacks keep appending.
  std::vector<DirWatchChange> kinds() {
    const std::lock_guard lock(mutex_);
    return kinds_;
  }
  std::vector<fs::path> paths() {
    const std::lock_guard lock(mutex_);
    return paths_;
  }
  std::vector<std::string> errors() {
    const std::lock_guard lock(mutex_);
    return errors_;
  }
  // The fields stay reachable so a wait() predicate can read them while the lock is held, as
  // TheFolderGoingAwayIsAnError does with errors_.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<fs::path> paths_;
  std::vector<DirWatchChange> kinds_;
  std::vector<std::string> errors_;
};

class DirWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // A random suffix gives each run a folder of its own. "sub" is made here so a later test can
    // write a file of the same name one level down.
    folder_ = fs::temp_directory_path() / ("kestrow-dirwatch-" + std::to_string(rd()));
    fs::create_directories(folder_ / "sub");
    file_ = folder_ / "temp.rec";
  }
  void TearDown() override {
    // The watch is dropped before the folder is removed, so the removal cannot reach the callbacks
    // as changes or an error.
    watch_.reset();
    std::error_code ec;
    // Gives the owner full rights on the folder before remove_all. The error_code overloads put
    // failures in ec instead of throwing, so teardown also goes through when the folder is already
    // gone.
    fs::permissions(folder_, fs::perms::owner_all, ec);
    fs::remove_all(folder_, ec);
  }
  void start() {
    // The callbacks capture this and forward into recorder_. Because of that, watch_ must be reset
    // before recorder_ goes away.
    auto w = DirWatch::watch_file(
        file_, [this](const fs::path& p, DirWatchChange k) { recorder_.change(p, k); },
        [this](WatchError e) { recorder_.error(std::move(e)); });
    ASSERT_TRUE(w.has_value()) << w.error().message;
    watch_ = std::move(*w);
  }
  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk when
    // write returns.
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path folder_;
  fs::path file_;
  Recorder recorder_;
  std::unique_ptr<DirWatch> watch_;
};

// Each case says whether temp.rec exists before start(), which action follows, and the change kind
// that must then arrive.
struct ChangeCase {
  const char* name;
  bool file_exists_before;
  std::function<void(const fs::path& file, const fs::path& folder)> act;
  DirWatchChange expected;
};

class DirWatchChanges : public DirWatchTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(DirWatchChanges, PassesTheChangeOfTheWatchedFile) {
  const auto& c = GetParam();
  // The file is written before start(), so its creation is not reported.
  if (c.file_exists_before) write(file_, "old");
  start();
  c.act(file_, folder_);
  // Other kinds may arrive alongside the expected one; the printed list shows all kinds that did
  // arrive.
  ASSERT_TRUE(recorder_.wait_for_kind(c.expected)) << ::testing::PrintToString(recorder_.kinds());
  // Each(file_) also holds in the rename cases, where kept.rec or new.tmp in the same folder must
  // never be reported.
  EXPECT_THAT(recorder_.paths(), Each(file_));
  EXPECT_THAT(recorder_.errors(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirWatchChanges,
    ::testing::Values(
        ChangeCase{"Create", false,
                   [](const fs::path& f, const fs::path&) { std::ofstream(f) << "x"; },
                   DirWatchChange::Created},
        ChangeCase{
            "Write", true,
            [](const fs::path& f, const fs::path&) { std::ofstream(f, std::ios::app) << "more"; },
            DirWatchChange::Modified},
        ChangeCase{"Truncate", true,
                   [](const fs::path& f, const fs::path&) { fs::resize_file(f, 0); },
                   DirWatchChange::Modified},
        ChangeCase{
            "Chmod", true,
            [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms::owner_read); },
            DirWatchChange::Attributes},
        ChangeCase{"Delete", true, [](const fs::path& f, const fs::path&) { fs::remove(f); },
                   DirWatchChange::Removed},
        ChangeCase{"RenameAway", true,
                   [](const fs::path& f, const fs::path& d) { fs::rename(f, d / "kept.rec"); },
                   DirWatchChange::RenamedFrom},
        ChangeCase{"RenameOnto", false,
                   [](const fs::path& f, const fs::path& d) {
                     std::ofstream(d / "new.tmp") << "x";
                     // The rename stays within one folder, so the new name is expected to arrive
                     // as RenamedTo on temp.rec.
                     fs::rename(d / "new.tmp", f);
                   },
                   DirWatchChange::RenamedTo}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(DirWatchTest, OtherEntriesOfTheFolderProduceNothing) {
  write(file_, "replay");
  start();
  // A replay copy beside the file, its rename and removal, a folder, a file
  // of the same name in a subfolder, a name that only begins like ours.
  write(folder_ / "42_map.rec", "copy");
  fs::rename(folder_ / "42_map.rec", folder_ / "43_map.rec");
  fs::remove(folder_ / "43_map.rec");
  fs::create_directory(folder_ / "newdir");
  write(folder_ / "sub" / "temp.rec", "deeper");
  write(folder_ / "temp.rec.bak", "similar");
  // Changes the mode of an entry that is not the file.
  fs::permissions(folder_ / "sub", fs::perms::owner_all);
  // Then one change of our own: inotify keeps its queue in order, so any
  // event that slipped through would be seen before this one.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(recorder_.wait_for_kind(DirWatchChange::Attributes));
  // Exactly one callback arrived, so none of the changes above passed through.
  EXPECT_THAT(recorder_.kinds(), ElementsAre(DirWatchChange::Attributes));
}

TEST_F(DirWatchTest, TheFolderGoingAwayIsAnError) {
  write(file_, "replay");
  start();
  fs::remove_all(folder_);
  // The predicate reads errors_ directly because mutex_ is already held here.
  ASSERT_TRUE(recorder_.wait([&] { return !recorder_.errors_.empty(); }));
  // remove_all also deletes temp.rec, so a Removed for the file is expected alongside the error.
  EXPECT_THAT(recorder_.kinds(), Contains(DirWatchChange::Removed));
  EXPECT_THAT(recorder_.errors()[0], ::testing::HasSubstr("is gone"));
}

TEST_F(DirWatchTest, AMissingFolderFailsWithTheSystemText) {
  // "missing" is never created, so setting up the watch fails at once.
  file_ = folder_ / "missing" / "temp.rec";
  auto w = DirWatch::watch_file(
      file_, [](const fs::path&, DirWatchChange) {}, [](WatchError) {});
  ASSERT_FALSE(w.has_value());
  // Error 2 is ENOENT, the system's no-such-file error.
  EXPECT_THAT(w.error().message, ::testing::HasSubstr("(os error 2)"));
}

TEST_F(DirWatchTest, StopsCleanlyWhileEventsKeepComing) {
  write(file_, "replay");
  start();
  for (int round = 0; round < 50; ++round) {
    std::ofstream(file_, std::ios::app) << round;
    if (round == 25) watch_.reset();  // joins the thread mid-stream
  }
  // After the reset the count is fixed. A further append must leave it unchanged.
  const auto seen = recorder_.kinds().size();
  std::ofstream(file_, std::ios::app) << "after";
  EXPECT_EQ(recorder_.kinds().size(), seen);  // nothing runs after the stop
}

}  // namespace
}  // namespace kestrow::platform
