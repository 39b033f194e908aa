// A loopback HTTP/1.1 server for tests.
//
// It listens on 127.0.0.1 on a free port chosen by the system, serves each
// connection on a thread of its own, records every request it reads, and
// answers it through the handler the test gives it. The handler decides the
// status, headers and body, and can also misbehave on purpose: wait before
// answering, or close the connection part-way through the body.
//
// One request per connection: every answer carries "Connection: close" and the
// connection is closed after it. A request carrying "Expect: 100-continue" is
// sent "100 Continue" before its body is read. Request bodies may come with
// Content-Length or chunked.
//
// A server made with RequestBodies::Discard reads every body to its end and
// throws it away as it arrives (it records only its size), so a long run that
// sends large bodies holds none of them: benchmarks measure the client's side
// of an upload, not the server's copies.
//
//   kestrow::testing::HttpServer server([](const kestrow::testing::HttpRequest&) {
//     return kestrow::testing::HttpResponse{.status = 200, .body = R"({"response":"ok"})"};
//   });
//   post_something_to(server.url("/vlq/vlq-report.php"));
//   ASSERT_EQ(server.requests().size(), 1u);
//
// Written on plain sockets rather than a library server because the tests
// need answers that no well-behaved server gives (a body cut short against
// its Content-Length, an answer held back on purpose).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrow::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;         // "POST"
  std::string target;         // the request target as sent: "/vlq/vlq-report.php?x=1"
  std::string path;           // the target without its query: "/vlq/vlq-report.php"
  Headers headers;            // in the order received, names as sent
  std::string body;           // decoded when it came chunked; empty when the server discards bodies
  std::size_t body_size = 0;  // the body's length (decoded), also when it was discarded

  // The value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string reason;  // empty: the usual phrase for the status ("OK", "Not Found", ...)
  Headers headers;     // sent as given; Content-Length is added unless given here
  std::string body;
  // Time to wait after the request was read, before anything is sent.
  std::chrono::milliseconds delay{0};
  // Close the connection after this many body bytes (the headers still
  // announce the whole body), so the client sees the body end early.
  std::optional<std::size_t> close_after_body_bytes;
};

// Called on the connection's thread, once per request; may run concurrently
// for concurrent connections.
using Handler = std::function<HttpResponse(const HttpRequest&)>;

enum class RequestBodies { Keep, Discard };

class HttpServer {
 public:
  // Starts listening at once; throws std::system_error when it cannot.
  // Without a handler every request gets 200 with an empty body.
  explicit HttpServer(Handler handler = {}, RequestBodies bodies = RequestBodies::Keep);
  ~HttpServer();  // stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Replaces the handler for requests that arrive from now on.
  void set_handler(Handler handler);

  // Every request read so far, in the order their reading completed.
  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;
  // Forgets the requests recorded so far (long runs that send large bodies).
  void clear_requests();
  // Waits until at least `count` requests were read or `timeout` passed;
  // true when they were.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Stops accepting, cuts open connections and joins every thread. Held-back
  // answers are abandoned. Safe to call more than once.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  Handler current_handler() const;
  bool wait_stopping(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that wakes the accept loop on stop()
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Handler handler_;
  RequestBodies bodies_ = RequestBodies::Keep;
  std::vector<std::shared_ptr<const HttpRequest>> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::set<std::thread::id> finished_;  // workers that are done but not joined yet
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace kestrow::testing
