// The page's files, compiled into the program (the table is generated at build
// time by tools/embed_assets.cpp from the page's build folder), and what the
// shell needs to serve them: lookup, decompression and content types.
//
// Everything here is read-only data and pure functions: callable from any
// thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tembrook/expected.hpp"

namespace kestrow::shell {

// One file of the page: its path ("/" + its path below the build folder, with
// forward slashes), its bytes compressed with Brotli, and its size before
// compression (the bound for decompressing it).
struct EmbeddedAsset {
  std::string_view path;
  const unsigned char* data;
  std::size_t size;
  std::size_t raw_size;
};

// A content-security-policy hash source of one script file: kind "script" and
// the text "'sha256-<base64 of the file's SHA-256 digest>'".
struct ScriptHash {
  std::string_view kind;
  std::string_view value;
};

// Defined by the generated table. Rows are sorted by path.
extern const EmbeddedAsset EMBEDDED_ASSETS[];
extern const std::size_t EMBEDDED_ASSETS_COUNT;
extern const ScriptHash SCRIPT_HASHES[];
extern const std::size_t SCRIPT_HASHES_COUNT;
// True when the build folder was missing or empty and the table holds only
// the "page not built" notice as "/index.html".
extern const bool EMBEDDED_ASSETS_PLACEHOLDER;

std::span<const EmbeddedAsset> embedded_assets();
// In the alphabetical order of their paths.
std::span<const ScriptHash> script_hashes();

// The row of exactly this path, or nullptr.
const EmbeddedAsset* find_asset(std::string_view path);
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// Decompresses Brotli data that must expand to exactly `raw_size` bytes; any
// other outcome (corrupt data, a longer or shorter result) is an error text.
// Never writes or allocates beyond `raw_size`.
tembrook::Expected<std::string, std::string> decompress(std::span<const unsigned char> data,
                                                        std::size_t raw_size);
inline tembrook::Expected<std::string, std::string> decompress(const EmbeddedAsset& asset) {
  return decompress({asset.data, asset.size}, asset.raw_size);
}

// The MIME type served for a path, from its extension (case-insensitive);
// "application/octet-stream" for unknown kinds.
std::string_view content_type(std::string_view path);

}  // namespace kestrow::shell
