// The report upload against a real HTTP server on the loopback address.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "core/game.hpp"
#include "support/http_server.hpp"
#include "support/log_capture.hpp"

namespace kestrow::core::game {
namespace {

using kestrow::testing::HttpRequest;
using kestrow::testing::HttpResponse;
using kestrow::testing::HttpServer;
using kestrow::testing::LogCapture;

// This path is both the route given to the test server and the target the request must carry.
constexpr std::string_view REPORT_PATH = "/vlq/vlq-report.php";
// Each info line is this prefix followed by the answer in the form Ok("...") or Err(...).
constexpr std::string_view INFO_PREFIX = "The response message from the server: ";

// replay_size sets the length of the replay text, and tests use it to build multi-megabyte
// reports. The name's UTF-8 and quotes and the message's newline must survive escaping in the
// body.
Game sample_game(std::size_t replay_size = 30) {
  Game g;
  g.id = 4242;
  g.date = "2024-05-01 20:15";
  g.map.path = "DATA:maps\\pvp\\angel_forest";
  Player p;
  p.name = "Zo\xc3\xab \"q\"";
  p.team = 1;
  p.status = player_info::PlayerStatus::Won;
  g.players = {p};
  g.messages = {tembrook::Message{3, "A", "all", "gg\n", 0}};
  g.actions = {Action{"A", 1, {0, 3, 0, 232}, 9}};
  std::string replay(replay_size, 'A');
  for (std::size_t i = 0; i < replay.size(); i += 7) replay[i] = '+';
  g.replay = std::move(replay);
  return g;
}

std::string report_body(const Game& game) {
  // This is the same compact serialization the upload sends, so comparing request bodies checks
  // the request byte for byte.
  std::string out;
  tembrook::json::Writer writer(tembrook::json::Style::Compact, out);
  serialize_report(build_report(game), writer);
  return out;
}

std::vector<std::string> game_log(const LogCapture& log, spdlog::level::level_enum level) {
  // Only messages from the kestrow::core::game logger at the given level are returned.
  return log.messages(level, "kestrow::core::game");
}

// The request as the league's server must see it.
void expect_report_request(const HttpRequest& request, const std::string& body) {
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, REPORT_PATH);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_TRUE(request.body == body)
      << "body differs: " << request.body.size() << " bytes, wanted " << body.size();
  // Only what the client needs to send the request; no header of the program's own.
  const std::set<std::string> allowed = {"host", "accept", "content-type", "content-length",
                                         "expect"};
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    // Header names are lowercased before the lookup, so the check ignores case. The cast to
    // unsigned char keeps tolower defined for bytes above 0x7F.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(allowed.contains(lower)) << name << ": " << value;
  }
}

struct AnswerCase {
  const char* what;
  HttpResponse response;
  std::string status;      // the game's status afterwards
  std::string info_debug;  // the INFO line after its prefix
};

std::vector<AnswerCase> answer_cases() {
  using Headers = kestrow::testing::Headers;
  const std::string html404 = "<html><body><h1>404 Not Found</h1></body></html>\n";
  return {
      {"accepted",
       {.status = 200,
        .headers = Headers{{"Content-Type", "application/json"}},
        .body = R"({"response":"ok"})"},
       R"({"response":"ok"})",
       R"(Ok("{\"response\":\"ok\"}"))"},
      {"error object",
       {.status = 200,
        .headers = Headers{{"Content-Type", "application/json"}},
        .body = R"({"response":"error","reason":"duplicate match"})"},
       R"({"response":"error","reason":"duplicate match"})",
       R"(Ok("{\"response\":\"error\",\"reason\":\"duplicate match\"}"))"},
      {"404 page",
       {.status = 404, .headers = Headers{{"Content-Type", "text/html"}}, .body = html404},
       html404,
       R"(Ok("<html><body><h1>404 Not Found</h1></body></html>\n"))"},
      {"500 page",
       {.status = 500,
        .headers = Headers{{"Content-Type", "text/html; charset=utf-8"}},
        .body = "<html>\r\n<b>Internal</b> \\ error\t\x01</html>"},
       "<html>\r\n<b>Internal</b> \\ error\t\x01</html>",
       R"(Ok("<html>\r\n<b>Internal</b> \\ error\t\u{1}</html>"))"},
      {"empty body", {.status = 200}, "", R"(Ok(""))"},
      {"ISO-8859-1 body",
       {.status = 200,
        .headers = Headers{{"Content-Type", "text/plain; charset=ISO-8859-1"}},
        .body = "caf\xe9 \xa3\xbd"},
       "caf\xc3\xa9 \xc2\xa3\xc2\xbd",
       "Ok(\"caf\xc3\xa9 \xc2\xa3\xc2\xbd\")"},
      {"quoted charset",
       {.status = 200,
        .headers = Headers{{"content-type", "text/plain;charset=\"windows-1252\""}},
        .body = "\x80"},
       "\xe2\x82\xac",
       "Ok(\"\xe2\x82\xac\")"},
      {"invalid UTF-8 without charset",
       {.status = 200, .body = "ok\xff\xc3"},
       "ok\xef\xbf\xbd\xef\xbf\xbd",
       "Ok(\"ok\xef\xbf\xbd\xef\xbf\xbd\")"},
      {"unknown charset",
       {.status = 200,
        .headers = Headers{{"Content-Type", "text/plain; charset=x-no-such-charset"}},
        .body = "a\xe9"},
       "a\xef\xbf\xbd",
       "Ok(\"a\xef\xbf\xbd\")"},
      {"charset with a conversion suffix",
       {.status = 200,
        .headers = Headers{{"Content-Type", "text/plain; charset=UTF-8//IGNORE"}},
        .body = "a\xff"},
       "a\xef\xbf\xbd",
       "Ok(\"a\xef\xbf\xbd\")"},
      {"redirect is an answer too",
       {.status = 302, .headers = Headers{{"Location", "/elsewhere"}}, .body = "moved"},
       "moved",
       R"(Ok("moved"))"},
      {"slow answer",
       {.status = 200, .body = R"({"response":"ok"})", .delay = std::chrono::milliseconds(300)},
       R"({"response":"ok"})",
       R"(Ok("{\"response\":\"ok\"}"))"},
  };
}

TEST(Upload, EveryAnswerBecomesTheStatusAndDropsTheReplay) {
  // Every case gets a new server and a new log capture, so each one sees exactly one request and
  // one info line.
  for (const auto& c : answer_cases()) {
    SCOPED_TRACE(c.what);
    HttpServer server([&](const HttpRequest&) { return c.response; });
    LogCapture log;
    Game game = sample_game();
    const std::string body = report_body(game);

    ASSERT_TRUE(upload_report_to(game, server.url(REPORT_PATH)));

    EXPECT_EQ(game.status, c.status);
    // After any answer, the replay is removed from the game.
    EXPECT_FALSE(game.replay.has_value());
    EXPECT_EQ(game_log(log, spdlog::level::info),
              std::vector<std::string>{std::string(INFO_PREFIX) + c.info_debug});
    EXPECT_TRUE(game_log(log, spdlog::level::err).empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_report_request(requests[0], body);
  }
}

TEST(Upload, BodyCutShortIsAReadFailureInPlainText) {
  HttpServer server([](const HttpRequest&) {
    // The server closes the connection after 10 of the 100 body bytes. The status is then the
    // plain transfer error text, not a JSON object. The replay is still dropped, and the failure
    // is logged at info level as Err(...), not at error level.
    return HttpResponse{.status = 200, .body = std::string(100, 'x'), .close_after_body_bytes = 10};
  });
  LogCapture log;
  Game game = sample_game();
  const std::string body = report_body(game);

  ASSERT_TRUE(upload_report_to(game, server.url(REPORT_PATH)));

  EXPECT_FALSE(game.replay.has_value());
  EXPECT_NE(game.status.find("transfer closed"), std::string::npos) << game.status;
  EXPECT_NE(game.status.front(), '{');
  const auto info = game_log(log, spdlog::level::info);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].rfind(std::string(INFO_PREFIX) + "Err(", 0), 0u) << info[0];
  EXPECT_NE(info[0].find(game.status), std::string::npos) << info[0];
  EXPECT_TRUE(game_log(log, spdlog::level::err).empty());
  ASSERT_EQ(server.requests().size(), 1u);
  expect_report_request(server.requests()[0], body);
}

TEST(Upload, AnswerLargerThanTheBoundIsAReadFailure) {
  HttpServer server([](const HttpRequest&) {
    // The body is one byte over the bound. The status becomes a fixed text naming
    // MAX_ANSWER_BYTES, and it is logged as Err(...).
    return HttpResponse{.status = 200, .body = std::string(MAX_ANSWER_BYTES + 1, 'x')};
  });
  LogCapture log;
  Game game = sample_game();
  ASSERT_TRUE(upload_report_to(game, server.url(REPORT_PATH)));
  EXPECT_FALSE(game.replay.has_value());
  EXPECT_EQ(game.status,
            "the answer body is larger than " + std::to_string(MAX_ANSWER_BYTES) + " bytes");
  const auto info = game_log(log, spdlog::level::info);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].rfind(std::string(INFO_PREFIX) + "Err(", 0), 0u);
}

TEST(Upload, RefusedConnectionIsRecordedAsErrorObjectAndKeepsTheReplay) {
  std::string url;
  {
    // The server is made and destroyed inside this block, so the port in url no longer has a
    // listener.
    HttpServer gone;
    url = gone.url(REPORT_PATH);
  }  // nothing listens on that port any more
  LogCapture log;
  Game game = sample_game();
  const auto replay = game.replay;

  ASSERT_TRUE(upload_report_to(game, url));

  EXPECT_EQ(game.replay, replay);
  const auto errors = game_log(log, spdlog::level::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors[0].empty());
  std::string expected;
  tembrook::json::Writer writer(tembrook::json::Style::Compact, expected);
  writer.begin_object();
  writer.member("error", errors[0]);
  writer.end_object();
  // A failed connection gives a compact {"error": <logged text>} object as the status. The replay
  // is kept, there is exactly one error line and there are no info lines.
  EXPECT_EQ(game.status, expected);
  EXPECT_TRUE(game_log(log, spdlog::level::info).empty());
}

TEST(Upload, ServerThatNeverAnswersIsANoAnswerOnceItStalls) {
  HttpServer server([](const HttpRequest&) {
    // The answer is held back for 30 s. A stall limit of 1 s and a total limit of 3 s end the
    // upload within seconds, with an error object as the status and the replay kept. stop() then
    // ends the held-back answer.
    return HttpResponse{.status = 200, .body = "late", .delay = std::chrono::seconds(30)};
  });
  LogCapture log;
  Game game = sample_game();
  const auto replay = game.replay;

  ASSERT_TRUE(
      upload_report_to(game, server.url(REPORT_PATH), {.stall_seconds = 1, .total_seconds = 3}));

  EXPECT_EQ(game.replay, replay);
  EXPECT_EQ(game.status.rfind("{\"error\":", 0), 0u) << game.status;
  EXPECT_EQ(game_log(log, spdlog::level::err).size(), 1u);
  server.stop();
}

TEST(Upload, BuiltInEndpointIsUsed) {
  // This test binary is built with an endpoint on which nothing listens.
  EXPECT_EQ(report_url(), "http://127.0.0.1:1/vlq/vlq-report.php");
  // report_url() gives the built-in endpoint, and upload_report uses it. Here that is a refused
  // connection: an error object, the replay kept, and one error line.
  LogCapture log;
  Game game = sample_game();
  ASSERT_TRUE(upload_report(game));
  EXPECT_EQ(game.status.rfind(R"({"error":")", 0), 0u) << game.status;
  EXPECT_TRUE(game.replay.has_value());
  EXPECT_EQ(game_log(log, spdlog::level::err).size(), 1u);
}

TEST(Upload, InvalidAddressSendsNothingAndLogsNothing) {
  // Each of these addresses fails before anything is sent. The call returns Kind::Other with some
  // text, the game is unchanged and nothing at all is logged.
  for (const std::string url : {"not a url", "", "http://[::1"}) {
    SCOPED_TRACE(url);
    LogCapture log;
    Game game = sample_game();
    const Game before = game;
    const auto result = upload_report_to(game, url);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, AppError::Kind::Other);
    EXPECT_FALSE(result.error().text.empty());
    EXPECT_EQ(game.status, before.status);
    EXPECT_EQ(game.replay, before.replay);
    EXPECT_TRUE(log.events().empty());
  }
}

TEST(Upload, LargeReportArrivesWhole) {
  HttpServer server([](const HttpRequest&) {
    return HttpResponse{.status = 200, .body = R"({"response":"ok"})"};
  });
  // 3 << 20 is 3,145,728 replay characters. The allowed header set includes "expect", which curl
  // may add for a large POST body.
  Game game = sample_game(3 << 20);
  const std::string body = report_body(game);
  ASSERT_TRUE(upload_report_to(game, server.url(REPORT_PATH)));
  EXPECT_EQ(game.status, R"({"response":"ok"})");
  ASSERT_EQ(server.requests().size(), 1u);
  expect_report_request(server.requests()[0], body);
}

TEST(Upload, EachCallSendsItsOwnReport) {
  HttpServer server;
  Game first = sample_game();
  Game second = sample_game();
  ASSERT_TRUE(upload_report_to(first, server.url(REPORT_PATH)));
  ASSERT_TRUE(upload_report_to(second, server.url(REPORT_PATH)));
  // Two calls send two separate requests; the second report is neither merged with the first nor
  // skipped.
  EXPECT_EQ(server.requests().size(), 2u);
}

// ---- answer decoding: whatever the bytes and the charset, valid UTF-8 ----

bool valid_utf8(const std::string& text) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  // Each input byte yields at most one code point of four bytes in UTF-32, so size * 4 + 4 bytes
  // of output always suffice.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* o = out.data();
  std::size_t out_left = out.size();
  const std::size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  // iconv returns -1 on an invalid or incomplete sequence. in_left == 0 also requires that the
  // whole input was used.
  return rc != static_cast<std::size_t>(-1) && in_left == 0;
}

TEST(DecodeAnswer, AnyBytesInAnyCharsetGiveValidUtf8) {
  // 14 charsets, among them an empty one, unknown names and a path-like string.
  const char* charsets[] = {"",       "UTF-8",     "ISO-8859-1",  "UTF-16",          "UTF-16LE",
                            "UTF-32", "SHIFT_JIS", "ISO-2022-JP", "GB18030",         "BIG5",
                            "EUC-KR", "KOI8-R",    "x-unknown",   "../../etc/passwd"};
  // A fixed seed makes every run use the same bytes. rng() % 64 gives lengths from 0 to 63.
  std::mt19937 rng(7);
  for (const char* charset : charsets) {
    const std::string content_type = std::string("text/plain; charset=") + charset;
    for (int round = 0; round < 300; ++round) {
      std::string bytes(rng() % 64, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      const std::string text = decode_answer_body(bytes, content_type);
      ASSERT_TRUE(valid_utf8(text)) << charset << " round " << round;
    }
  }
  // Stateful and multi-byte forms cut in the middle.
  EXPECT_EQ(decode_answer_body("\x1b$B", "text/plain; charset=ISO-2022-JP"), "");
  // UTF-16LE "a\0" decodes to 'a', and the odd last byte becomes one replacement.
  EXPECT_EQ(decode_answer_body(std::string_view("a\0b", 3), "text/plain; charset=UTF-16LE"),
            "a\xef\xbf\xbd");
  // A truncated sequence is one replacement; a code point beyond U+10FFFF too.
  EXPECT_EQ(decode_answer_body("\xe6\x97", "application/json"), "\xef\xbf\xbd");
  // The out-of-range four-byte sequence yields four replacements, one per byte, between x and y.
  EXPECT_EQ(decode_answer_body("x\xf4\x90\x80\x80y", ""),
            "x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy");
  // The parameter name matches in any case, the quotes around the value are removed, and the
  // parameters after it are ignored.
  EXPECT_EQ(decode_answer_body("ok", "text/plain; CHARSET=\"utf-8\"; q=1"), "ok");
}

// ---- the test server itself ----

std::size_t read_from(char* buffer, std::size_t size, std::size_t count, void* user) {
  // This is curl's read callback. It hands out up to size * count bytes from the view and shortens
  // the view by that many; once the view is empty it returns 0, which ends the chunked body.
  auto& left = *static_cast<std::string_view*>(user);
  const std::size_t n = std::min(size * count, left.size());
  std::copy_n(left.data(), n, buffer);
  left.remove_prefix(n);
  return n;
}

// It reports every byte as taken, so curl does not stop the transfer, and it keeps nothing.
std::size_t drop_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct Exchange {
  CURLcode result = CURLE_OK;
  long code = 0;
  std::string answer;
};

// POSTs `body` to `url` with a chunked request body.
Exchange post_chunked(const std::string& url, std::string_view body) {
  Exchange out;
  CURL* h = curl_easy_init();
  // With this header and no length given, curl sends the body in chunks taken from read_from.
  curl_slist* headers = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &read_from);
  // The callback gets the address of the local view, which it shortens. body must stay alive until
  // curl_easy_perform returns, and it does.
  curl_easy_setopt(h, CURLOPT_READDATA, &body);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out.answer);
  out.result = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return out;
}

TEST(TestServer, ReadsChunkedBodiesAndServesConnectionsSideBySide) {
  // The /slow answer is held for 30 s. The chunked POST must still be answered meanwhile, so the
  // server serves connections side by side.
  HttpServer server([](const HttpRequest& request) {
    HttpResponse response{.status = 200, .body = request.body};
    if (request.path == "/slow") response.delay = std::chrono::seconds(30);
    return response;
  });
  // A held-back answer on one connection does not hold up the next one.
  std::thread slow([&] {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, server.url("/slow").c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &drop_body);
    curl_easy_perform(h);  // ends when the server stops
    curl_easy_cleanup(h);
  });
  // Waiting for the slow request first makes sure it is requests[0], so the chunked POST is
  // requests[1].
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30)));

  const Exchange chunked = post_chunked(server.url("/echo?x=1"), "chunk by chunk");
  EXPECT_EQ(chunked.result, CURLE_OK);
  EXPECT_EQ(chunked.code, 200);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/echo?x=1");
  EXPECT_EQ(requests[1].path, "/echo");
  EXPECT_EQ(requests[1].body, "chunk by chunk");
  // The target keeps the query, path drops it, and the header lookup ignores case.
  EXPECT_EQ(requests[1].header("transfer-encoding"), "chunked");

  server.stop();  // cuts the held-back answer
  slow.join();
}

// A server that discards bodies still reads each one to its end before it
// answers, with a length or chunked, and records its size.
TEST(TestServer, DiscardsBodiesAfterReadingThemWhole) {
  // In Discard mode the body is not stored: body stays empty and only body_size is kept. The
  // echoed size makes the status equal to the report's length, and "chunk by chunk" gives 14.
  HttpServer server(
      [](const HttpRequest& request) {
        return HttpResponse{.status = 200, .body = std::to_string(request.body_size)};
      },
      kestrow::testing::RequestBodies::Discard);
  Game game = sample_game(std::size_t{3} << 20);
  const std::string body = report_body(game);
  ASSERT_TRUE(upload_report_to(game, server.url(REPORT_PATH)));
  EXPECT_EQ(game.status, std::to_string(body.size()));

  const Exchange chunked = post_chunked(server.url("/echo"), "chunk by chunk");
  EXPECT_EQ(chunked.result, CURLE_OK);
  EXPECT_EQ(chunked.answer, "14");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body_size, body.size());
  EXPECT_EQ(requests[1].body_size, 14u);
  for (const HttpRequest& request : requests) EXPECT_TRUE(request.body.empty());
}

}  // namespace
}  // namespace kestrow::core::game
