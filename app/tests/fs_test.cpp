// The file-system part of the platform layer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.hpp"

namespace kestrow::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets its own new folder, made by mkdtemp under the system temp folder and removed with
// everything in it by TearDown, so no test sees files left by another.
class FileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kestrow-fs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the buffer itself, which is why it gets the writable
    // tmpl.data(); a null result means no folder was made, and the test stops here.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The unnamed ofstream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned; binary mode writes embedded NUL bytes exactly as
    // given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

TEST_F(FileSystem, ExistsFollowsSymbolicLinks) {
  const auto file = write("a.txt", "x");
  fs::create_symlink(file, dir_ / "good-link");
  fs::create_symlink(dir_ / "nothing", dir_ / "dangling-link");
  EXPECT_TRUE(platform::exists(file));
  EXPECT_TRUE(platform::exists(dir_));
  EXPECT_TRUE(platform::exists(dir_ / "good-link"));
  // A dangling link counts as missing, and so does a path below a folder that does not exist:
  // these give false, not an error.
  EXPECT_FALSE(platform::exists(dir_ / "dangling-link"));
  EXPECT_FALSE(platform::exists(dir_ / "nothing"));
  EXPECT_FALSE(platform::exists(dir_ / "nothing" / "below"));
}

TEST_F(FileSystem, ReadWholeFile) {
  // 3 * 8192 + 17 = 24593 bytes, so the content runs past several 8192-byte blocks and ends
  // partway through one.
  std::string big(3 * 8192 + 17, '\0');
  // 7 is odd, so i * 7 taken mod 256 runs through all 256 byte values, NUL among them, every 256
  // bytes.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // The three contents are an empty file, one with a NUL in the middle, and the large one. The NUL
  // string's length is given as 3 so that it is not cut at the NUL.
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), big}) {
    const auto got = read_whole_file(write("f.bin", bytes));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, bytes);
  }
  // A file without a size (a pipe-like source) is still read to its end.
  const auto proc = read_whole_file("/proc/self/status");
  ASSERT_TRUE(proc);
  EXPECT_NE(proc->find("Name:"), std::string::npos);
}

TEST_F(FileSystem, ErrorsCarryTheSystemText) {
  const auto missing = read_whole_file(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  // The text is the system message followed by "(os error N)", where N is the errno value.
  EXPECT_EQ(missing.error().what(), "No such file or directory (os error 2)");

  const auto folder = read_whole_file(dir_);
  ASSERT_FALSE(folder);
  // Reading a folder fails with the folder's own errno text, not with an empty result.
  EXPECT_EQ(folder.error().what(), "Is a directory (os error 21)");

  auto opened = ReadOnlyFile::open(dir_ / "missing");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ENOENT);
}

TEST_F(FileSystem, ReadOnlyFileReadsAndMoves) {
  const auto path = write("r.txt", "hello");
  auto opened = ReadOnlyFile::open(path);
  ASSERT_TRUE(opened);
  ReadOnlyFile file = std::move(*opened);
  // The size hint is the file's size when it was opened: 5 bytes for "hello".
  EXPECT_EQ(file.size_hint(), 5U);
  char buf[8];
  auto n = file.read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hello");
  n = file.read(buf, sizeof buf);
  ASSERT_TRUE(n);
  // A read at end of file returns 0 bytes as a success value, not as an error.
  EXPECT_EQ(*n, 0U);
  // The file stays readable and writable by others while it is open.
  std::ofstream(path, std::ios::app) << " world";
  // End of file does not stick: once more bytes are appended, the next read returns them.
  n = file.read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), " world");
}

TEST_F(FileSystem, CopyReplacesTheDestination) {
  const auto from = write("from.rec", "new content");
  const auto to = write("to.rec", "old and longer content");
  ASSERT_TRUE(copy_file_replace(from, to));
  std::ifstream in(to, std::ios::binary);
  // The result is exactly "new content", with nothing left over from the longer old file, so the
  // destination is truncated, not just written over.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new content");
  ASSERT_TRUE(copy_file_replace(from, dir_ / "fresh.rec"));
  EXPECT_TRUE(platform::exists(dir_ / "fresh.rec"));

  const auto missing = copy_file_replace(dir_ / "missing", dir_ / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().what(), "No such file or directory (os error 2)");
  const auto no_folder = copy_file_replace(from, dir_ / "no" / "x");
  ASSERT_FALSE(no_folder);
  // A missing destination folder is not created, and the copy fails with ENOENT.
  EXPECT_EQ(no_folder.error().code, ENOENT);
}

}  // namespace
}  // namespace kestrow::platform
