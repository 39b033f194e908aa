#include "core/logfile.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <unicode/utf8.h>

#include "core/log.hpp"
#include "platform/platform.hpp"

namespace kestrow::core::logfile {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const std::shared_ptr<spdlog::logger> instance = kestrow::log::get(kestrow::log::LOGFILE);
  return instance;
}

[[noreturn]] void fatal_pattern_error(std::string_view what) {
  // The texts are fixed; a failure to build them is a programming error.
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::unique_ptr<re2::RE2::Set> build_set(const std::array<std::string_view, 10>& texts,
                                         bool translate) {
  auto set = std::make_unique<re2::RE2::Set>(re2::RE2::Options(), re2::RE2::UNANCHORED);
  for (const auto text : texts) {
    std::string error;
    const std::string pattern = translate ? to_re2_syntax(text) : std::string(text);
    if (set->Add(pattern, &error) < 0) fatal_pattern_error(error);
  }
  if (!set->Compile()) fatal_pattern_error("pattern set does not compile");
  return set;
}

// ---------------------------------------------------------------------------
// Whole-text search for the filter texts.
//
// read_logfile runs over the whole log on every cycle, and the log grows to
// tens of megabytes, almost all of it engine lines that no filter keeps.
// Searching it line by line with the pattern set (or once with RE2 and an
// alternation of the ten texts) steps through every byte with the automaton;
// a multi-literal search that skips ahead (Wu-Manber, two-byte blocks over the
// shortest filter text's length) reads only a fraction of the bytes. No
// installed library offers such a search, hence this one. It finds exactly the
// lines that contain a filter text, the same as is_kept_line: none of the
// texts holds a line feed, so an occurrence never spans two lines. The tests
// and the fuzzer check both against each other.
class FilterScanner {
 public:
  static constexpr std::size_t kWindow = 10;  // length of the shortest filter text

  FilterScanner() {
    shift_.fill(static_cast<std::uint8_t>(kWindow - 1));
    candidates_.fill(0);
    for (std::size_t p = 0; p < LINE_FILTER_TEXTS.size(); ++p) {
      const std::string_view text = LINE_FILTER_TEXTS[p];
      if (text.size() < kWindow) fatal_pattern_error("filter text shorter than the window");
      for (std::size_t q = 1; q < kWindow; ++q) {
        const std::size_t block = block_at(text.data(), q);
        const auto s = static_cast<std::uint8_t>(kWindow - 1 - q);
        shift_[block] = std::min(shift_[block], s);
        if (s == 0) candidates_[block] = static_cast<std::uint16_t>(candidates_[block] | (1U << p));
      }
    }
  }

  // Calls on_line(begin, end) for every line of `text` that holds a filter
  // text, in order; `end` is the position of the line feed or the text's end.
  template <class OnLine>
  void scan(std::string_view text, OnLine&& on_line) const {
    const char* t = text.data();
    const std::size_t n = text.size();
    std::size_t pos = kWindow - 1;  // last byte of the current window
    while (pos < n) {
      const std::size_t block = block_at(t, pos);
      const std::uint8_t s = shift_[block];
      if (s != 0) {
        pos += s;
        continue;
      }
      const std::size_t start = pos - (kWindow - 1);
      if (!verify(t + start, n - start, candidates_[block])) {
        ++pos;
        continue;
      }
      const std::size_t newline_before = text.rfind('\n', start);
      const std::size_t begin = newline_before == std::string_view::npos ? 0 : newline_before + 1;
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = n;
      on_line(begin, end);
      if (end >= n) break;
      pos = end + kWindow;  // the first window of the next line
    }
  }

 private:
  static std::size_t block_at(const char* t, std::size_t last) {
    return (static_cast<std::size_t>(static_cast<unsigned char>(t[last - 1])) << 8) |
           static_cast<unsigned char>(t[last]);
  }

  static bool verify(const char* at, std::size_t available, std::uint16_t mask) {
    for (std::size_t p = 0; mask != 0; ++p, mask = static_cast<std::uint16_t>(mask >> 1)) {
      if ((mask & 1U) == 0) continue;
      const std::string_view text = LINE_FILTER_TEXTS[p];
      if (available >= text.size() && std::memcmp(at, text.data(), text.size()) == 0) return true;
    }
    return false;
  }

  std::array<std::uint8_t, 65536> shift_{};
  std::array<std::uint16_t, 65536> candidates_{};
};

const FilterScanner& filter_scanner() {
  static const FilterScanner scanner;
  return scanner;
}

// ---------------------------------------------------------------------------
// Parsing.

struct HeaderEntry {
  std::uint64_t relic_id = 0;
  std::uint64_t slot = 0;
  std::string user_id;
};

// The match header, filed by steam id. Two lookups search it by relic id and
// by user id text; both keep an index so that a long log does not make every
// player line walk the whole table. Where several entries pass a lookup, any
// of them is taken (the order of the table has no meaning).
class MatchHeader {
 public:
  using Entry = std::pair<const std::uint64_t, HeaderEntry>;

  // A "Match Started" line: the entry is replaced, relic id included.
  void start(std::uint64_t steam_id, std::uint64_t slot, std::string user_id) {
    auto found = entries_.find(steam_id);
    if (found != entries_.end()) unindex(found->first, found->second);
    HeaderEntry& entry = entries_[steam_id];
    entry = {0, slot, std::move(user_id)};
    index(steam_id, entry);
  }

  // A "pid" line: sets the relic id of the entry, made empty if need be.
  void set_relic_id(std::uint64_t steam_id, std::uint64_t relic_id) {
    auto [it, inserted] = entries_.try_emplace(steam_id);
    if (!inserted) unindex(it->first, it->second);
    it->second.relic_id = relic_id;
    index(steam_id, it->second);
  }

  const Entry* find_by_relic_id(std::uint64_t relic_id) const {
    auto found = by_relic_id_.find(relic_id);
    if (found == by_relic_id_.end() || found->second.empty()) return nullptr;
    return &*entries_.find(*found->second.begin());
  }

  const Entry* find_by_user_id(std::string_view user_id) const {
    auto found = by_user_id_.find(std::string(user_id));
    if (found == by_user_id_.end() || found->second.empty()) return nullptr;
    return &*entries_.find(*found->second.begin());
  }

 private:
  void index(std::uint64_t steam_id, const HeaderEntry& entry) {
    by_relic_id_[entry.relic_id].insert(steam_id);
    by_user_id_[entry.user_id].insert(steam_id);
  }
  void unindex(std::uint64_t steam_id, const HeaderEntry& entry) {
    if (auto it = by_relic_id_.find(entry.relic_id); it != by_relic_id_.end()) {
      it->second.erase(steam_id);
      if (it->second.empty()) by_relic_id_.erase(it);
    }
    if (auto it = by_user_id_.find(entry.user_id); it != by_user_id_.end()) {
      it->second.erase(steam_id);
      if (it->second.empty()) by_user_id_.erase(it);
    }
  }

  std::unordered_map<std::uint64_t, HeaderEntry> entries_;
  std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> by_relic_id_;
  std::unordered_map<std::string, std::unordered_set<std::uint64_t>> by_user_id_;
};

tembrook::Unexpected<AppError> parse_failure(std::string_view logged, std::string_view text) {
  logger()->error("{}", logged);
  return fail(AppError::logfile_parse(std::string(text)));
}

tembrook::Unexpected<AppError> parse_failure(std::string_view message) {
  return parse_failure(message, message);
}

}  // namespace

std::string to_re2_syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '\\' || i + 1 == pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    const char next = pattern[++i];
    if (next == 'd') {
      out += "\\p{Nd}";
    } else if (next == 'D') {
      out += "\\P{Nd}";
    } else {
      out.push_back('\\');
      out.push_back(next);
    }
  }
  return out;
}

const re2::RE2::Set& LINE_FILTERS() {
  static const std::unique_ptr<re2::RE2::Set> set = build_set(LINE_FILTER_TEXTS, false);
  return *set;
}

const re2::RE2::Set& LINE_PATTERNS() {
  static const std::unique_ptr<re2::RE2::Set> set = build_set(LINE_PATTERN_TEXTS, true);
  return *set;
}

bool is_kept_line(std::string_view line) {
  re2::RE2::Set::ErrorInfo info{re2::RE2::Set::kNoError};
  if (LINE_FILTERS().Match(line, nullptr, &info)) return true;
  if (info.kind == re2::RE2::Set::kNoError) return false;
  // The set's automaton ran out of memory on this line: search the texts one by one.
  return std::any_of(LINE_FILTER_TEXTS.begin(), LINE_FILTER_TEXTS.end(),
                     [&](std::string_view text) { return line.find(text) != line.npos; });
}

std::vector<std::unique_ptr<re2::RE2>> compile_patterns() {
  std::vector<std::unique_ptr<re2::RE2>> compiled;
  compiled.reserve(LINE_PATTERN_TEXTS.size());
  for (const auto text : LINE_PATTERN_TEXTS) {
    auto re = std::make_unique<re2::RE2>(to_re2_syntax(text));
    if (!re->ok()) fatal_pattern_error(re->error());
    compiled.push_back(std::move(re));
  }
  return compiled;
}

std::vector<LineMatch> match_line(std::string_view line,
                                  const std::vector<std::unique_ptr<re2::RE2>>& compiled) {
  std::vector<int> indices;
  re2::RE2::Set::ErrorInfo info{re2::RE2::Set::kNoError};
  if (!LINE_PATTERNS().Match(line, &indices, &info) && info.kind != re2::RE2::Set::kNoError) {
    // The set's automaton gave up (out of memory on a huge line): ask each
    // pattern, whose own search falls back to a slower engine instead.
    indices.clear();
    for (std::size_t i = 0; i < compiled.size(); ++i)
      if (re2::RE2::PartialMatch(line, *compiled[i])) indices.push_back(static_cast<int>(i));
  }
  std::sort(indices.begin(), indices.end());

  std::vector<LineMatch> matches;
  matches.reserve(indices.size());
  for (const int index : indices) {
    const auto i = static_cast<std::size_t>(index);
    if (i >= compiled.size()) continue;
    const re2::RE2& re = *compiled[i];
    const int groups = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(groups));
    if (!re.Match(line, 0, line.size(), re2::RE2::UNANCHORED, pieces.data(), groups)) continue;
    std::vector<std::string_view> captures;
    captures.reserve(pieces.size());
    for (const auto& piece : pieces) captures.emplace_back(piece.data(), piece.size());
    matches.emplace_back(i, std::move(captures));
  }
  return matches;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    // ICU's U8_NEXT_OR_FFFD yields U+FFFD for each maximal ill-formed
    // subsequence, the WHATWG rule. It counts in int32_t, so it is given at most
    // the four bytes that one sequence can span.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
    std::int32_t used = 0;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(s + i, used, window, c);
    if (c == 0xFFFD) {  // also a U+FFFD of the input: rewritten with the same bytes
      out.append(bytes.data() + run, i - run);
      out.append(kReplacement);
      run = i + static_cast<std::size_t>(used);
    }
    i += static_cast<std::size_t>(used);
  }
  out.append(bytes.data() + run, n - run);
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Appends the kept lines of `text`, which holds whole lines only (the last one
// may lack its line feed only at the end of the file).
void collect_kept_lines(std::string_view text, std::vector<std::string>& lines) {
  // Line feeds and carriage returns are never part of a multi-byte sequence
  // nor of an ill-formed one, so decoding the kept lines alone gives the same
  // text as decoding the whole file first; and decoding only changes bytes
  // that no filter text contains.
  filter_scanner().scan(text, [&](std::size_t begin, std::size_t end) {
    std::string_view raw = text.substr(begin, end - begin);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string line;
    line.reserve(raw.size());
    append_utf8_lossy(line, raw);
    lines.push_back(std::move(line));
  });
}

}  // namespace

std::vector<std::string> kept_lines(std::string_view file_bytes) {
  if (file_bytes.starts_with(kBom)) file_bytes.remove_prefix(kBom.size());
  std::vector<std::string> lines;
  collect_kept_lines(file_bytes, lines);
  return lines;
}

tembrook::Expected<std::vector<std::string>, IoError> read_kept_lines(const ByteSource& source,
                                                                      std::size_t buffer_size) {
  // The log is read through a buffer that is reused for every piece rather
  // than into one allocation of the file's size: the kept lines are a tiny
  // part of the log, and touching tens of megabytes of fresh memory on every
  // cycle costs more than the search itself.
  std::vector<char> buffer(std::max<std::size_t>(buffer_size, 16));
  std::size_t length = 0;  // bytes held: an incomplete last line, then new data
  bool at_start = true;
  std::vector<std::string> lines;

  auto scan = [&](std::size_t end) {
    std::string_view text(buffer.data(), end);
    if (at_start) {
      if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
      at_start = false;
    }
    collect_kept_lines(text, lines);
  };

  for (;;) {
    if (length == buffer.size()) buffer.resize(buffer.size() * 2);  // one line fills it
    auto got = source(buffer.data() + length, buffer.size() - length);
    if (!got) return tembrook::unexpected(std::move(got).error());
    if (*got == 0) break;
    const std::string_view fresh(buffer.data() + length, *got);
    length += *got;
    const std::size_t last_newline = fresh.rfind('\n');
    if (last_newline == std::string_view::npos) continue;  // the line goes on
    const std::size_t end =
        static_cast<std::size_t>(fresh.data() - buffer.data()) + last_newline + 1;
    scan(end);
    std::memmove(buffer.data(), buffer.data() + end, length - end);
    length -= end;
  }
  scan(length);  // the piece after the last line feed
  return lines;
}

Result<> read_logfile(Logfile& logfile, const std::filesystem::path& path) {
  logger()->debug("Reading logfile");
  if (!platform::exists(path)) {
    logger()->error("Could not find logfile!");
    return fail(AppError::logfile_not_found());
  }
  auto file = platform::ReadOnlyFile::open(path);
  if (!file) return fail(from_io_error(std::move(file).error()));
  auto lines =
      read_kept_lines([&](char* buffer, std::size_t size) { return file->read(buffer, size); });
  if (!lines) return fail(from_io_error(std::move(lines).error()));
  logfile.lines = std::move(*lines);
  logger()->debug("Done reading logfile");
  return {};
}

Result<> parse_logfile(Logfile& logfile) {
  logger()->debug("Parsing logfile");
  const auto compiled = compile_patterns();
  return parse_logfile_with(logfile, compiled);
}

Result<> parse_logfile_with(Logfile& logfile,
                            const std::vector<std::unique_ptr<re2::RE2>>& compiled) {
  using player_info::read_number;
  MatchHeader match_header;
  auto& games = logfile.games;

  for (const std::string& line : logfile.lines) {
    const auto matches = match_line(line, compiled);
    if (matches.size() != 1) return parse_failure("Found more than 1 game to parse");
    const auto& [index, captures] = matches.front();

    switch (index) {
      case 0: {  // match header
        match_header.start(read_number(captures[2]).value_or(0),
                           read_number(captures[3]).value_or(0), std::string(captures[1]));
        break;
      }
      case 1: {  // mission begins
        if (games.empty() || games.back().completed) games.emplace_back();
        games.back().map = std::string(captures[1]);
        break;
      }
      case 2:  // frame line: kept, and nothing more
        break;
      case 3: {  // player with a result
        if (games.empty()) break;
        auto player = player_info::log_player_from_captures(captures, false);
        if (const auto* entry = match_header.find_by_relic_id(player.relic_id)) {
          player.steam_id = entry->first;
          player.slot = entry->second.slot;
        }
        games.back().players.push_back(player);
        break;
      }
      case 4: {  // dropped player
        if (games.empty()) break;
        auto player = player_info::log_player_from_captures(captures, true);
        if (const auto* entry = match_header.find_by_user_id(captures[4])) {
          player.steam_id = entry->first;
          player.slot = entry->second.slot;
          player.relic_id = entry->second.relic_id;
        }
        games.back().players.push_back(player);
        break;
      }
      case 5: {  // match id
        if (games.empty()) break;
        const auto id = read_number(captures[1]);
        if (!id) return parse_failure("Could not parse match relic id in logfile");
        games.back().id = *id;
        break;
      }
      case 6: {  // mission ends
        if (games.empty()) break;
        const std::string_view status = captures[1];
        LogGame& game = games.back();
        if (status == "Game over") {
          logger()->debug("Game ended regularly");
          game.aborted = false;
        } else if (status == "Abort") {
          logger()->debug("Game was aborted");
          game.aborted = true;
        } else {
          logger()->error(
              "Unknown game status found: {}. Setting game status to aborted. Completing",
              debug_quoted(status));
          game.aborted = true;
        }
        game.completed = true;
        break;
      }
      case 7: {  // frame count
        if (games.empty()) break;
        const auto frames = read_number(captures[1]);
        if (!frames) return parse_failure("Could not parse number of frames from logfile");
        logger()->debug("Found {} frames in logfile", *frames);
        games.back().frames = *frames;
        break;
      }
      case 8: {  // relic id of a header player
        const auto steam_id = read_number(captures[2]);
        if (!steam_id) return parse_failure("Could not parse steam id from logfile");
        const auto relic_id = read_number(captures[1]);
        if (!relic_id) return parse_failure("Could not parse relic id from logfile");
        match_header.set_relic_id(*steam_id, *relic_id);
        break;
      }
      case 9: {  // profile
        logger()->debug("Found players steam profile: /steam/{}", captures[1]);
        const auto steam_id = read_number(captures[1]);
        if (!steam_id)
          return parse_failure("Could not read player profile steam id from logfile",
                               "could not read player profile steam id from logfile");
        logfile.profile_steam_id = *steam_id;
        break;
      }
      default:
        return parse_failure("Found more than 1 game to parse");
    }
  }
  return {};
}

}  // namespace kestrow::core::logfile
