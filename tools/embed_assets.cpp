// Build-time generator of the program's compiled-in data.
//
//   embed_assets assets <dist-dir> <placeholder.html> <out.cpp>
//     Compresses every file below <dist-dir> (any depth) with Brotli at
//     quality 11 into the table EMBEDDED_ASSETS (rows sorted by path, path =
//     "/" + the file's path relative to <dist-dir> with forward slashes), and
//     writes the script hashes "'sha256-<base64>'" of every ".js" file in
//     path order. When <dist-dir> is missing or holds no file, the table holds
//     only <placeholder.html> as "/index.html".
//     The build runs this on every build; a fingerprint of the inputs (paths,
//     sizes, modification times) in <out.cpp>.stamp makes an unchanged folder
//     cost one directory walk.
//
//   embed_assets blob <symbol> <input> <out.cpp>
//     Writes the bytes of <input> as `extern const unsigned char <symbol>[]`
//     with `<symbol>_SIZE` (used for the window icon's raw pixels).
//
// Each output is rewritten only when its text changes, so an unchanged page
// does not recompile the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

struct InputFile {
  std::string path;  // "/" + relative path with forward slashes
  fs::path source;
};

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes `text` to `path` unless the file already holds exactly that text.
bool write_if_changed(const fs::path& path, const std::string& text) {
  std::string existing;
  if (fs::exists(path) && read_file(path, existing) && existing == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// A C++ string literal of arbitrary bytes (octal escapes end after three
// digits, so they never swallow a following character).
std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += '"';
  return out;
}

void append_byte_array(std::string& out, const std::string& name, std::string_view bytes) {
  out += "alignas(16) const unsigned char " + name + "[] = {";
  std::size_t column = 0;
  for (const unsigned char c : bytes) {
    if (column % 20 == 0) out += "\n   ";
    char buf[8];
    std::snprintf(buf, sizeof buf, " %u,", static_cast<unsigned>(c));
    out += buf;
    ++column;
  }
  out += "\n};\n";
}

bool brotli_compress(std::string_view raw, bool text, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = 16;  // an empty input still needs room for its one-byte stream
  out.resize(size);
  const int ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                                       text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, raw.size(),
                                       reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                       reinterpret_cast<std::uint8_t*>(out.data()));
  if (ok != BROTLI_TRUE) return false;
  out.resize(size);
  return true;
}

std::string sha256_source(std::string_view raw) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(raw.data(), raw.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(n)) + "'";
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_text_kind(std::string_view path) {
  for (const auto* ext : {".html", ".js", ".css", ".svg", ".json", ".txt", ".map"})
    if (ends_with(path, ext)) return true;
  return false;
}

// One line per input: path, size and modification time.
std::string fingerprint(const std::vector<InputFile>& files) {
  std::string out;
  for (const auto& f : files) {
    std::error_code ec;
    const auto size = fs::file_size(f.source, ec);
    const auto time = fs::last_write_time(f.source, ec).time_since_epoch().count();
    out += f.path + "\t" + f.source.string() + "\t" + std::to_string(size) + "\t" +
           std::to_string(time) + "\n";
  }
  return out;
}

int run_assets(const fs::path& dist, const fs::path& placeholder, const fs::path& output) {
  std::vector<InputFile> files;
  std::error_code ec;
  if (fs::is_directory(dist, ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_regular_file(ec))
        files.push_back(
            {"/" + it->path().lexically_relative(dist).generic_string(), fs::absolute(it->path())});
    }
    if (ec) {
      std::cerr << "embed_assets: cannot list " << dist << ": " << ec.message() << "\n";
      return 1;
    }
  }
  const bool placeholder_used = files.empty();
  if (placeholder_used) files.push_back({"/index.html", fs::absolute(placeholder)});
  std::sort(files.begin(), files.end(),
            [](const InputFile& a, const InputFile& b) { return a.path < b.path; });

  const fs::path stamp = output.string() + ".stamp";
  const std::string print = fingerprint(files);
  std::string previous;
  if (fs::exists(output) && read_file(stamp, previous) && previous == print) return 0;

  std::string out;
  out +=
      "// Generated by tools/embed_assets.cpp from the page's build folder. Do not edit.\n"
      "#include <cstddef>\n\n#include \"shell/assets.hpp\"\n\n"
      "namespace kestrow::shell {\nnamespace {\n\n";
  std::string rows;
  std::string hashes;
  std::size_t hash_count = 0;
  std::size_t raw_total = 0;
  std::size_t packed_total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string raw;
    if (!read_file(files[i].source, raw)) {
      std::cerr << "embed_assets: cannot read " << files[i].source << "\n";
      return 1;
    }
    std::string packed;
    if (!brotli_compress(raw, is_text_kind(files[i].path), packed)) {
      std::cerr << "embed_assets: cannot compress " << files[i].source << "\n";
      return 1;
    }
    raw_total += raw.size();
    packed_total += packed.size();
    const std::string name = "kAsset" + std::to_string(i);
    append_byte_array(out, name, packed);
    rows += "    {" + cpp_string_literal(files[i].path) + ", " + name + ", sizeof " + name + ", " +
            std::to_string(raw.size()) + "u},\n";
    if (ends_with(files[i].path, ".js")) {
      hashes += "    {\"script\", " + cpp_string_literal(sha256_source(raw)) + "},\n";
      ++hash_count;
    }
  }
  out += "\n}  // namespace\n\n";
  out += "const EmbeddedAsset EMBEDDED_ASSETS[] = {\n" + rows + "};\n";
  out += "const std::size_t EMBEDDED_ASSETS_COUNT = " + std::to_string(files.size()) + ";\n";
  // A table without scripts still needs one element to declare the array.
  out += "const ScriptHash SCRIPT_HASHES[] = {\n" +
         (hash_count == 0 ? std::string("    {\"\", \"\"},\n") : hashes) + "};\n";
  out += "const std::size_t SCRIPT_HASHES_COUNT = " + std::to_string(hash_count) + ";\n";
  out += std::string("const bool EMBEDDED_ASSETS_PLACEHOLDER = ") +
         (placeholder_used ? "true" : "false") + ";\n";
  out += "\n}  // namespace kestrow::shell\n";

  if (!write_if_changed(output, out)) {
    std::cerr << "embed_assets: cannot write " << output << "\n";
    return 1;
  }
  if (!write_if_changed(stamp, print)) {
    std::cerr << "embed_assets: cannot write " << stamp << "\n";
    return 1;
  }
  std::cout << "embed_assets: " << files.size() << " files, " << raw_total << " bytes raw, "
            << packed_total << " bytes compressed" << (placeholder_used ? " (placeholder)" : "")
            << "\n";
  return 0;
}

int run_blob(const std::string& symbol, const fs::path& input, const fs::path& output) {
  std::string raw;
  if (!read_file(input, raw) || raw.empty()) {
    std::cerr << "embed_assets: cannot read " << input << "\n";
    return 1;
  }
  std::string out = "// Generated by tools/embed_assets.cpp from " +
                    input.filename().generic_string() + ". Do not edit.\n#include <cstddef>\n\n";
  out += "extern const unsigned char " + symbol + "[];\nextern const std::size_t " + symbol +
         "_SIZE;\n";
  append_byte_array(out, symbol, raw);
  out += "const std::size_t " + symbol + "_SIZE = sizeof " + symbol + ";\n";
  if (!write_if_changed(output, out)) {
    std::cerr << "embed_assets: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "assets") return run_assets(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "blob") return run_blob(args[1], args[2], args[3]);
  std::cerr << "usage: embed_assets assets <dist-dir> <placeholder.html> <out.cpp>\n"
               "       embed_assets blob <symbol> <input> <out.cpp>\n";
  return 2;
}
