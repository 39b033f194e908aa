// The report upload: one blocking POST of the report's compact JSON to the
// league's endpoint, and the server's answer kept as the game's status.
#include <curl/curl.h>
#include <iconv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>

#include "core/game.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace kestrow::core::game {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The charset parameter of a Content-Type value, without quotes; empty when
// there is none.
std::string_view charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    content_type.remove_prefix(at + 1);
    at = content_type.find(';');
    std::string_view param = trim(content_type.substr(0, at));
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || !iequals(trim(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// The server names the charset, and iconv looks conversion modules up by
// name: only plain charset names are handed on (no "//" suffixes, no paths).
bool plain_charset_name(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// Converts `in` to UTF-8 with `cd`; a byte that does not convert becomes
// U+FFFD and the conversion goes on after it.
std::string convert(iconv_t cd, std::string_view in) {
  std::string out(in.size() + in.size() / 2 + 16, '\0');
  std::size_t used = 0;
  char* in_ptr = const_cast<char*>(in.data());  // iconv's signature; it does not write
  std::size_t in_left = in.size();
  bool flushing = false;
  for (;;) {
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                                    : iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int err = errno;
    used = out.size() - out_left;
    if (rc != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // write what a stateful charset still holds
      continue;
    }
    if (err == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (flushing) break;
    // EILSEQ (invalid byte) or EINVAL (incomplete sequence at the end).
    if (out.size() - used < REPLACEMENT.size()) out.resize(out.size() * 2);
    out.replace(used, REPLACEMENT.size(), REPLACEMENT);
    used += REPLACEMENT.size();
    if (in_left == 0) break;
    ++in_ptr;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  }
  out.resize(used);
  return out;
}

// `text` with every ill-formed UTF-8 sequence (its maximal part) replaced by
// U+FFFD. ICU's U8_NEXT does the strict decoding; it counts in int32_t, so
// longer texts go in pieces, cut at a character boundary.
std::string valid_utf8_or_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  constexpr std::size_t PIECE = std::size_t{1} << 30;
  while (!text.empty()) {
    std::size_t n = std::min(PIECE, text.size());
    // Do not split a sequence: back up over at most 3 continuation bytes.
    for (int k = 0;
         k < 3 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++k)
      --n;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(n);
    std::int32_t i = 0;
    while (i < length) {
      const std::int32_t start = i;
      UChar32 c = 0;
      U8_NEXT(s, i, length, c);
      if (c < 0) {
        out += REPLACEMENT;
      } else {
        out.append(text.data() + start, static_cast<std::size_t>(i - start));
      }
    }
    text.remove_prefix(n);
  }
  return out;
}

// An error of the HTTP client: its display text and its debug form.
struct ClientError {
  int code = 0;
  std::string message;
  std::string debug() const {
    return "HttpError { code: " + std::to_string(code) + ", message: " + debug_quoted(message) +
           " }";
  }
};

// What came back, gathered by libcurl's callbacks.
struct Answer {
  long status_code = 0;       // of the latest status line
  bool headers_done = false;  // a final (non-1xx) status line and its headers arrived
  std::string content_type;
  std::string body;
  bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& answer = *static_cast<Answer*>(user);
  const std::size_t n = size * count;
  const std::string_view line = trim(std::string_view(data, n));
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    const auto sp = line.find(' ');
    long code = 0;
    if (sp != std::string_view::npos)
      std::from_chars(line.data() + sp + 1, line.data() + line.size(), code);
    answer = Answer{};
    answer.status_code = code;
  } else if (line.empty()) {
    if (answer.status_code >= 200) answer.headers_done = true;
  } else if (const auto colon = line.find(':');
             colon != std::string_view::npos && iequals(line.substr(0, colon), "content-type")) {
    answer.content_type = std::string(trim(line.substr(colon + 1)));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& answer = *static_cast<Answer*>(user);
  const std::size_t n = size * count;
  if (answer.body.size() + n > MAX_ANSWER_BYTES) {
    answer.too_large = true;
    return 0;  // ends the transfer with a write error
  }
  answer.body.append(data, n);
  return n;
}

// Room for the whole compact text of the report, a little more than it
// takes, so that the body (megabytes with the replay text) is written into
// one buffer instead of being regrown and copied: the replay text, and for
// each action its members (at most about 72 bytes with 20-digit numbers) and
// up to 4 bytes for each data byte its JSON form shows (at most 19). Room
// that stays unused is never written to.
std::size_t compact_report_room(const Report& report) {
  std::size_t room = 1024 + report.replay.size() + report.map.size() + report.reporter.date.size();
  for (const ReportPlayer& player : report.players) room += 256 + player.name.size();
  for (const ReportMessage& message : report.messages)
    room += 128 + message.receiver.size() + message.sender.size() + message.body.size();
  for (const Action& action : report.actions)
    room += 72 + action.name.size() + 4 * std::min<std::size_t>(action.data.size(), 20);
  return room;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string decode_answer_body(std::string_view body, std::string_view content_type) {
  const std::string_view charset = charset_of(content_type);
  const bool utf8 = charset.empty() || iequals(charset, "utf-8") || iequals(charset, "utf8");
  if (!utf8 && plain_charset_name(charset)) {
    const iconv_t cd = iconv_open("UTF-8", std::string(charset).c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      const std::string text = convert(cd, body);
      iconv_close(cd);
      // iconv's own output can still hold forms that are not UTF-8 (code
      // points beyond U+10FFFF), so it goes through the same check.
      return valid_utf8_or_replaced(text);
    }
  }
  // No charset, UTF-8, or one that iconv does not know: taken as UTF-8.
  return valid_utf8_or_replaced(body);
}

Result<> upload_report(Game& game) { return upload_report_to(game, std::string(report_url())); }

Result<> upload_report_to(Game& game, const std::string& url, UploadLimits limits) {
  global_init();
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(from_http_error(HttpError{"could not create the HTTP client"}));

  // The request is made only for a valid absolute URL; otherwise nothing is
  // sent and nothing is logged.
  {
    const std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    if (!parsed) return fail(from_http_error(HttpError{"could not create the HTTP client"}));
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK)
      return fail(
          from_http_error(HttpError{std::string("builder error: ") + curl_url_strerror(rc)}));
  }

  // The body is written once and handed to libcurl in place. The report
  // borrows the game's Base64 text for the writing (moved in, and moved back
  // right after), so the text is copied once on its way to the request: from
  // the report into the body. libcurl sends from the body without a copy.
  std::string body;
  {
    Report report = build_report_without_replay(game);
    if (game.replay) report.replay = std::move(*game.replay);
    struct GiveBack {
      Game& game;
      Report& report;
      ~GiveBack() {
        if (game.replay) *game.replay = std::move(report.replay);
      }
    } give_back{game, report};
    body.reserve(compact_report_room(report));
    tembrook::json::Writer writer(tembrook::json::Style::Compact, body);
    serialize_report(report, writer);
  }  // the report goes before the send; the game has its replay text back

  const std::unique_ptr<curl_slist, CurlDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  Answer answer;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* const h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Reading the answer: the header lines, the body, and the error text.
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // A server that stalls or trickles its answer must not hold the watcher
  // forever: a transfer that moves less than 1 byte per second for
  // limits.stall_seconds, or that runs longer than limits.total_seconds in
  // all, is a failed send (or a failed body read, once the headers have come).
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.total_seconds);

  const CURLcode rc = curl_easy_perform(h);
  ClientError error;
  if (rc != CURLE_OK) {
    error.code = static_cast<int>(rc);
    error.message = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc);
    if (answer.too_large)
      error.message =
          "the answer body is larger than " + std::to_string(MAX_ANSWER_BYTES) + " bytes";
  }
  const auto logger = log::get(log::GAME);

  if (!answer.headers_done) {
    // No answer came: the failure is recorded, the replay stays attached.
    logger->error("{}", error.message);
    std::string status;
    tembrook::json::Writer writer(tembrook::json::Style::Compact, status);
    writer.begin_object();
    writer.member("error", error.message);
    writer.end_object();
    game.status = std::move(status);
    return {};
  }

  if (rc == CURLE_OK) {
    std::string text = decode_answer_body(answer.body, answer.content_type);
    logger->info("The response message from the server: Ok({})", debug_quoted(text));
    game.status = std::move(text);
  } else {
    logger->info("The response message from the server: Err({})", error.debug());
    game.status = std::move(error.message);
  }
  game.replay.reset();
  return {};
}

}  // namespace kestrow::core::game
