// install_to() with packages and signatures served on the loopback interface.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/updater_internal.hpp"
#include "updater_probe/test_support.hpp"

namespace kestrow::shell::updater {
namespace {

using namespace kestrow::testing::updater;

// Each test gets three fresh folders: one for keys, one for the files the server serves, and one
// holding the program to replace. SetUp writes the packages and their signatures before any test
// body runs.
class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(serve_ / "new", NEW);
    // At 4096 bytes, this package is larger than the 1024-byte limit that
    // RefusedPackagesAreNeverWritten sets, yet it is correctly signed, so only the size check can
    // refuse it.
    write_file(serve_ / "big", std::string(4096, 'b'));
    // signature_ and legacy_ are both made with key_ over the same package, in the two signature
    // forms; by_other_ signs that package with a second key.
    signature_ = base64(sign(key_, serve_ / "new"));
    legacy_ = base64(sign(key_, serve_ / "new", /*legacy=*/true));
    by_other_ = base64(sign(other_, serve_ / "new"));
    big_signature_ = base64(sign(key_, serve_ / "big"));
    // The program to replace, with a mode of its own.
    write_file(target(), OLD);
    ::chmod(target().c_str(), 0751);
    config_.public_key = key_.public_key;
    config_.current_version = "1.0.0";
  }

  fs::path target() const { return install_ / "quorvane"; }

  // Version "1.1.0" is above the configured "1.0.0". Only the served path and the signature vary
  // from test to test.
  Update update(const std::string& path, const std::string& signature) const {
    Update u;
    u.version = "1.1.0";
    u.url = server_.url(path);
    u.signature = signature;
    return u;
  }

  // The files in the install folder.
  std::vector<std::string> installed_files() const {
    // Tests compare this list to the program's name alone, which checks that an install, failed or
    // not, leaves no extra file behind in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install_.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  static constexpr std::string_view OLD = "#!/bin/sh\necho old\n";
  static constexpr std::string_view NEW = "#!/bin/sh\necho new\n";

  TempDir keys_;
  TempDir serve_;
  TempDir install_;
  // Members are built in declaration order, so keys_ must come before key_ and other_, and serve_
  // before server_; reordering them would hand make_key and the server an unbuilt folder.
  KeyPair key_ = make_key(keys_.path(), "release");
  KeyPair other_ = make_key(keys_.path(), "other");
  LoopbackServer server_{serve_.path()};
  UpdaterConfig config_;
  std::string signature_, legacy_, by_other_, big_signature_;
};

TEST_F(UpdaterInstall, ReplacesTheProgramKeepingItsMode) {
  // OLD is rewritten at the top of each pass, so the legacy-signature pass replaces the old
  // program again rather than finding NEW already there.
  for (const auto* signature : {&signature_, &legacy_}) {
    write_file(target(), OLD);
    const auto result = install_to(config_, update("/new", *signature), target());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(target()), NEW);
    struct stat info {};
    ASSERT_EQ(::stat(target().c_str(), &info), 0);
    // Masking with 07777 compares the permission, setuid, setgid and sticky bits. The 0751 set in
    // SetUp must survive the replacement.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(installed_files(), std::vector<std::string>{"quorvane"});
  }
}

// The link must still be a link afterwards while the file it points to holds NEW, so the link is
// resolved, not overwritten.
TEST_F(UpdaterInstall, FollowsALinkToTheProgram) {
  fs::create_symlink(target(), install_ / "link");
  const auto result = install_to(config_, update("/new", signature_), install_ / "link");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::is_symlink(install_ / "link"));
  EXPECT_EQ(read_file(target()), NEW);
}

TEST_F(UpdaterInstall, RefusedPackagesAreNeverWritten) {
  // This package is NEW plus one line, while signature_ was made over NEW alone, so the signature
  // check has to fail.
  write_file(serve_ / "changed", std::string(NEW) + "rm -rf ~\n");
  UpdaterConfig no_key = config_;
  no_key.public_key.clear();
  UpdaterConfig small = config_;
  small.package_limits.max_bytes = 1024;
  // Dropping the last 40 characters leaves text that no longer parses as a signature, which is a
  // different error from a signature that does not match.
  const auto truncated = signature_.substr(0, signature_.size() - 40);
  struct Case {
    const char* name;
    const UpdaterConfig* config;
    Update update;
    std::string error;
  };
  // "endless download" carries a signature for another file, but the expected error is the size
  // limit: the download is cut off before any verification runs.
  const Case cases[] = {
      {"changed after signing", &config_, update("/changed", signature_),
       "the update's signature does not match the package"},
      {"signed with another key", &config_, update("/new", by_other_),
       "the update was signed with another key"},
      {"truncated signature", &config_, update("/new", truncated),
       "the update's signature is not a valid minisign signature"},
      {"no key configured", &no_key, update("/new", signature_),
       "no public key is configured: the update cannot be verified"},
      {"missing package", &config_, update("/gone", signature_),
       "could not download the update: the server answered with HTTP status 404"},
      {"larger than the limit", &small, update("/big", big_signature_),
       "could not download the update: the download is larger than 1024 bytes"},
      {"endless download", &small, update("/endless", signature_),
       "could not download the update: the download is larger than 1024 bytes"},
  };
  for (const auto& c : cases) {
    const auto result = install_to(*c.config, c.update, target());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // After every refusal, the program must be byte-for-byte OLD, and no partial download may
    // remain beside it.
    EXPECT_EQ(read_file(target()), OLD) << c.name;
    EXPECT_EQ(installed_files(), std::vector<std::string>{"quorvane"}) << c.name;
  }
}

TEST_F(UpdaterInstall, DownloadsOnlyFromTheWeb) {
  write_file(install_ / "local", NEW);
  const std::string local = "file://" + (install_ / "local").string();
  for (const auto& url : {local, server_.url("/redirect?to=" + local)}) {
    Update u = update("/new", signature_);
    u.url = url;
    const auto result = install_to(config_, u, target());
    ASSERT_FALSE(result) << url;
    EXPECT_TRUE(result.error().starts_with("could not download the update: ")) << result.error();
    EXPECT_EQ(read_file(target()), OLD);
  }
}

TEST_F(UpdaterInstall, FailsCleanlyWhenTheProgramCannotBeReplaced) {
  const auto missing = install_to(config_, update("/new", signature_), install_ / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not install the update: ")) << missing.error();

  // Only failure and an unchanged folder are checked here, because the text depends on how the
  // folder path is refused.
  const auto folder = install_to(config_, update("/new", signature_), install_.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(installed_files(), std::vector<std::string>{"quorvane"});
}

}  // namespace
}  // namespace kestrow::shell::updater
