/*
 * Serves the page files compiled into the program. The generated table is wrapped as spans and
 * searched by binary search on its path order. A row's Brotli bytes are then decompressed with a
 * check that they expand to exactly the recorded size. The MIME type comes from the file name's
 * extension alone.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <brotli/decode.h>

namespace kestrow::shell {

std::span<const EmbeddedAsset> embedded_assets() {
  return {EMBEDDED_ASSETS, EMBEDDED_ASSETS_COUNT};
}

std::span<const ScriptHash> script_hashes() { return {SCRIPT_HASHES, SCRIPT_HASHES_COUNT}; }

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  // The binary search relies on the table's rows being sorted by path. For "/app.js" in ["/a.css",
  // "/index.html"], lower_bound stops at "/index.html", whose path differs, so the result is
  // nullptr.
  const auto it =
      std::lower_bound(table.begin(), table.end(), path,
                       [](const EmbeddedAsset& row, std::string_view p) { return row.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

const EmbeddedAsset* find_asset(std::string_view path) {
  return find_asset(embedded_assets(), path);
}

tembrook::Expected<std::string, std::string> decompress(std::span<const unsigned char> data,
                                                        std::size_t raw_size) {
  // One spare byte: a stream that would expand beyond raw_size then fills it
  // and is told apart from one that fits exactly.
  std::string out(raw_size + 1, '\0');
  // decoded is in and out: the buffer's capacity on entry, the bytes written on return. With
  // raw_size 10 the buffer holds 11. An 11-byte result is caught by the length check. A longer
  // stream makes the decoder itself fail.
  std::size_t decoded = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      data.size(), data.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS)
    return tembrook::unexpected(std::string("corrupt or oversized compressed data"));
  if (decoded != raw_size)
    return tembrook::unexpected(std::string("compressed data has the wrong length"));
  // Drops the spare byte, leaving exactly raw_size bytes.
  out.resize(decoded);
  return out;
}

std::string_view content_type(std::string_view path) {
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},      {".htm", "text/html"},       {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},        {".ico", "image/x-icon"},
      {".png", "image/png"},       {".svg", "image/svg+xml"},   {".json", "application/json"},
      {".txt", "text/plain"},      {".woff", "font/woff"},      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},        {".map", "application/json"}};
  // The extension is looked for only after the last slash, so a dot in a folder name
  // ("/v1.2/readme") is not taken as one.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // "/fonts/A.WOFF2" lowers to ".woff2" and gives "font/woff2". "x.tar.gz" gives ".gz", which is
  // unknown.
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& k : kinds)
      if (k.ext == ext) return k.type;
  }
  return "application/octet-stream";
}

}  // namespace kestrow::shell
