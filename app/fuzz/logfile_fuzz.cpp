// libFuzzer target: any bytes as a game log, through the line filter and the
// parser. Each input must give lines and games or a parse error, never a
// crash or a hang. The whole-text line search is also checked against the
// line-by-line filter, and the decoded lines against the UTF-8 rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/logfile.hpp"
#include "support/logfile_reference.hpp"

namespace {

using namespace kestrow::core::logfile;
using kestrow::testing::reference_kept_lines;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Logfile logfile;
  logfile.lines = kept_lines(bytes);
  check(logfile.lines == reference_kept_lines(bytes));

  // The same bytes read in pieces through a small buffer.
  std::size_t offset = 0;
  const auto pieces = read_kept_lines(
      [&](char* buffer,
          std::size_t room) -> tembrook::Expected<std::size_t, kestrow::core::IoError> {
        std::size_t n = std::min(room, bytes.size() - offset);
        if (n > 1) n = 1 + (offset * 31 + n) % n;  // uneven piece sizes
        std::memcpy(buffer, bytes.data() + offset, n);
        offset += n;
        return n;
      },
      64);
  check(pieces && *pieces == logfile.lines);

  for (const auto& line : logfile.lines) {
    check(line.find('\n') == std::string::npos);
    std::string again;
    append_utf8_lossy(again, line);
    check(again == line);  // valid UTF-8 decodes to itself
  }

  // A parse compiles its ten patterns afresh; without lines there is nothing
  // to parse, so spare the fuzzer that cost.
  if (logfile.lines.empty()) return 0;
  const auto parsed = parse_logfile(logfile);
  if (!parsed) check(parsed.error().kind == kestrow::core::AppError::Kind::LogfileParse);
  return 0;
}
