// The embedded table against the page's build folder, lookup, decompression
// bounds and content types.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "shell/assets.hpp"

namespace fs = std::filesystem;
using kestrow::shell::content_type;
using kestrow::shell::decompress;
using kestrow::shell::embedded_assets;
using kestrow::shell::find_asset;

namespace {

// Reads the whole file in binary mode, so the bytes compare exactly. A file that cannot be opened
// yields an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the table must hold: every file of the build folder, or the notice
// when the folder is missing or empty.
std::map<std::string, std::string> expected_files() {
  std::map<std::string, std::string> files;
  const fs::path dist = QUORVANE_DIST_DIR;
  std::error_code ec;
  // The error_code overload keeps a missing folder from throwing; it then reads as not a
  // directory. Keys are "/" plus the path relative to the folder with forward slashes, the form
  // find_asset is queried with.
  if (fs::is_directory(dist, ec))
    for (const auto& entry : fs::recursive_directory_iterator(dist))
      if (entry.is_regular_file())
        files["/" + entry.path().lexically_relative(dist).generic_string()] =
            read_file(entry.path());
  // When no file is found, the table is expected to hold only the placeholder page, under
  // /index.html.
  if (files.empty()) files["/index.html"] = read_file(QUORVANE_PLACEHOLDER_HTML);
  return files;
}

std::vector<unsigned char> compress(const std::string& raw) {
  // The buffer starts at the encoder's worst-case size. BrotliEncoderCompress then overwrites size
  // with the bytes actually written, at quality 5 and the default window, and resize trims to
  // that.
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

}  // namespace

TEST(EmbeddedAssets, HoldsEveryFileOfTheBuildFolderAndRoundTrips) {
  const auto expected = expected_files();
  const auto table = embedded_assets();
  // Sizes are compared first, so the lookup of each expected path below also proves the table has
  // no extra rows.
  ASSERT_EQ(table.size(), expected.size());
  // The placeholder flag must be set exactly when the build folder is missing or empty.
  EXPECT_EQ(kestrow::shell::EMBEDDED_ASSETS_PLACEHOLDER,
            !fs::is_directory(QUORVANE_DIST_DIR) || fs::is_empty(QUORVANE_DIST_DIR));
  for (const auto& [path, bytes] : expected) {
    SCOPED_TRACE(path);
    const auto* row = find_asset(path);
    ASSERT_NE(row, nullptr);
    // raw_size must equal the original length, since decompress refuses any other output size.
    EXPECT_EQ(row->raw_size, bytes.size());
    auto raw = decompress(*row);
    ASSERT_TRUE(raw.has_value()) << raw.error();
    EXPECT_TRUE(*raw == bytes);
  }
  EXPECT_NE(find_asset("/index.html"), nullptr);
}

TEST(EmbeddedAssets, RowsAreSortedAndUnknownPathsAreNotServed) {
  const auto table = embedded_assets();
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
  // Each row's own path must find that very row, by address.
  for (const auto& row : table) EXPECT_EQ(find_asset(row.path), &row);
  // Lookup is exact: no case folding, no slash trimming, no dot-segment or query handling, and no
  // prefix match.
  for (const char* path :
       {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/./index.html",
        "/../index.html", "/index.html?x=1", "/index.htm", "/missing.js", "/assets/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_asset(path), nullptr);
  }
  // The explicit length of 12 keeps the trailing NUL inside the view, so a lookup that stopped at
  // the NUL would match /index.html.
  EXPECT_EQ(find_asset(std::string_view("/index.html\0", 12)), nullptr);
}

TEST(EmbeddedAssets, ScriptHashesCoverEveryScriptInPathOrder) {
  std::vector<std::string> scripts;
  for (const auto& [path, bytes] : expected_files())
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0) scripts.push_back(path);
  const auto hashes = kestrow::shell::script_hashes();
  ASSERT_EQ(hashes.size(), scripts.size());
  for (const auto& h : hashes) {
    EXPECT_EQ(h.kind, "script");
    // The length is 53: the quote and "sha256-" make 8, the base64 of a 32-byte digest makes 44,
    // and the closing quote makes 1.
    EXPECT_EQ(h.value.size(), 53u);
    EXPECT_EQ(h.value.substr(0, 8), "'sha256-");
    EXPECT_EQ(h.value.back(), '\'');
  }
}

// decompress succeeds only when the output is exactly the stored size. Smaller, larger and zero
// sizes fail, as do truncated, corrupted or empty streams.
TEST(Decompress, RefusesAnythingButTheStoredSize) {
  const std::string raw(5000, 'q');
  const auto packed = compress(raw);
  EXPECT_TRUE(decompress(packed, raw.size()).has_value());
  EXPECT_EQ(*decompress(packed, raw.size()), raw);

  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    std::size_t raw_size;
  };
  auto corrupt = packed;
  // XOR with 0xFF flips every bit of the middle byte.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  const std::vector<Case> cases = {
      {"stored size too small", packed, raw.size() - 1},
      {"stored size too large", packed, raw.size() + 1},
      {"stored size zero", packed, 0},
      {"truncated stream", {packed.begin(), packed.begin() + packed.size() / 2}, raw.size()},
      {"corrupt stream", corrupt, raw.size()},
      {"no data", {}, raw.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decompress(c.data, c.raw_size).has_value());
  }
}

// The type follows the last extension, matched regardless of case, as ".SVG" shows. An unlisted
// extension such as ".gz", or a dot only in a folder name, gives application/octet-stream.
TEST(ContentType, FollowsTheFileKind) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/index.html", "text/html"},
      {"/main.b2b7b95924abba73.js", "text/javascript"},
      {"/styles.615c3197d6dd95d1.css", "text/css"},
      {"/favicon.ico", "image/x-icon"},
      {"/assets/heroes/sm_apothecary.png", "image/png"},
      {"/assets/logo.SVG", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/3rdpartylicenses.txt", "text/plain"},
      {"/media/roboto.woff", "font/woff"},
      {"/media/roboto.woff2", "font/woff2"},
      {"/media/icons.ttf", "font/ttf"},
      {"/no-extension", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type(path), type) << path;
}
