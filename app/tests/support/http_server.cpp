#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>

namespace kestrow::testing {

namespace {

// The first limit bounds a header block, a chunk-size line or a trailer line at 1 MiB; the second
// bounds a body at 1 GiB, including the decoded total of a chunked body.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 30;

// Only ASCII A-Z are folded to lower case, so "Content-LENGTH" matches "content-length"; every
// other byte must be equal as it stands.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
           };
           return lower(x) == lower(y);
         });
}

// Only spaces and tabs are removed; CR and LF never reach here because callers split lines on
// "\r\n" first.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Used only when the handler leaves the reason empty; any code not listed gets the generic text
// "Status".
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 411:
      return "Length Required";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// send may write fewer bytes than asked, hence the loop; MSG_NOSIGNAL makes a write to a closed
// peer fail with an error instead of raising SIGPIPE.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away; nothing to do about it
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Buffered reads from one connection.
class Reader {
 public:
  // The descriptor is not owned; serve() closes it. buf_ holds bytes received but not yet
  // consumed, starting at pos_.
  explicit Reader(int fd) : fd_(fd) {}

  // The bytes up to (not including) `delim`, consumed with it; nothing at
  // the end of the stream or past `limit` bytes.
  std::optional<std::string> until(std::string_view delim, std::size_t limit) {
    for (;;) {
      const auto at = buf_.find(delim, pos_);
      if (at != std::string::npos) {
        std::string out = buf_.substr(pos_, at - pos_);
        pos_ = at + delim.size();
        return out;
      }
      // The limit counts unconsumed buffered bytes, so a delimiter must appear within about limit
      // bytes plus one 64 KiB read, or the read fails.
      if (buf_.size() - pos_ > limit || !fill()) return std::nullopt;
    }
  }

  // No limit is applied here, so callers check count against kMaxBodyBytes first; buffered bytes
  // are used before any recv.
  std::optional<std::string> exact(std::size_t count) {
    // Large bodies are read straight into their final place.
    std::string out(count, '\0');
    const std::size_t buffered = std::min(count, buf_.size() - pos_);
    std::copy_n(buf_.data() + pos_, buffered, out.data());
    pos_ += buffered;
    std::size_t have = buffered;
    while (have < count) {
      const ssize_t n = ::recv(fd_, out.data() + have, count - have, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      have += static_cast<std::size_t>(n);
    }
    return out;
  }

  // Consumes `count` bytes without keeping them; false when the stream ends
  // first.
  bool skip(std::size_t count) {
    // Discards through a fixed 64 KiB stack chunk, so skipping a 1 GiB body does not allocate it.
    const std::size_t buffered = std::min(count, buf_.size() - pos_);
    pos_ += buffered;
    count -= buffered;
    char chunk[64 * 1024];
    while (count > 0) {
      const ssize_t n = ::recv(fd_, chunk, std::min(count, sizeof chunk), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  // When every buffered byte is consumed, the buffer restarts empty so it does not grow across
  // many lines; otherwise new bytes are appended, keeping a delimiter split across two reads. The
  // loop repeats only on EINTR; end of stream or an error gives false.
  bool fill() {
    if (pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
};

// Base 10 serves Content-Length, base 16 chunk sizes. Text after ';' is dropped, so "1a;name=x" in
// base 16 gives 26. An empty value, trailing characters, a sign or a value too large for size_t
// gives nothing.
std::optional<std::size_t> parse_size(std::string_view text, int base) {
  std::size_t value = 0;
  text = trim(text);
  const auto semi = text.find(';');  // chunk extensions
  if (semi != std::string_view::npos) text = trim(text.substr(0, semi));
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads a chunked body into `body`, or only counts it when `body` is null.
// Gives the decoded length.
std::optional<std::size_t> read_chunked(Reader& reader, std::string* body) {
  std::size_t total = 0;
  for (;;) {
    const auto line = reader.until("\r\n", kMaxHeaderBytes);
    if (!line) return std::nullopt;
    const auto size = parse_size(*line, 16);
    if (!size) return std::nullopt;
    if (*size == 0) break;
    // Written as a subtraction so size plus total cannot overflow; the decoded total stays at most
    // kMaxBodyBytes.
    if (*size > kMaxBodyBytes - total) return std::nullopt;
    if (body != nullptr) {
      auto data = reader.exact(*size);
      if (!data) return std::nullopt;
      *body += *data;
    } else if (!reader.skip(*size)) {
      return std::nullopt;
    }
    // The two bytes after each chunk's data are consumed without checking that they are CRLF.
    if (!reader.skip(2)) return std::nullopt;
    total += *size;
  }
  // Trailer lines up to the empty line.
  for (;;) {
    const auto line = reader.until("\r\n", kMaxHeaderBytes);
    if (!line) return std::nullopt;
    if (line->empty()) return total;
  }
}

}  // namespace

// Header names match without regard to case; with duplicates, the first one listed wins.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

// The destructor does not run when a constructor throws, so each failure path closes what was
// already opened. The acceptor thread starts last, once both descriptors are valid.
HttpServer::HttpServer(Handler handler, RequestBodies bodies)
    : handler_(std::move(handler)), bodies_(bodies) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(listen_fd_);
    throw std::system_error(err, std::generic_category(), "bind/listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    const int err = errno;
    ::close(listen_fd_);
    throw std::system_error(err, std::generic_category(), "eventfd");
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() { stop(); }

// The path is appended as given, so callers include its leading '/'.
std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpServer::set_handler(Handler handler) {
  const std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Returns a copy taken under the lock, so serve() calls the handler without holding mutex_ while
// set_handler may replace it.
Handler HttpServer::current_handler() const {
  const std::lock_guard lock(mutex_);
  return handler_;
}

std::vector<HttpRequest> HttpServer::requests() const {
  const std::lock_guard lock(mutex_);
  std::vector<HttpRequest> out;
  out.reserve(requests_.size());
  for (const auto& request : requests_) out.push_back(*request);
  return out;
}

std::size_t HttpServer::request_count() const {
  const std::lock_guard lock(mutex_);
  return requests_.size();
}

void HttpServer::clear_requests() {
  const std::lock_guard lock(mutex_);
  requests_.clear();
}

// Counts every request recorded since the last clear, not only new ones; false when the timeout
// passes first.
bool HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Waits `delay`; false when the server is stopping meanwhile.
bool HttpServer::wait_stopping(std::chrono::milliseconds delay) {
  // The predicate returns true on stopping_, so negating it gives true only after the full delay
  // has passed without a stop.
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

// A second call returns early once the acceptor has been joined. Shutting the open sockets ends
// workers blocked in recv, notify_all ends delays in wait_stopping, and writing to the eventfd
// wakes the acceptor's poll.
void HttpServer::stop() {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ && !acceptor_.joinable()) return;
    stopping_ = true;
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  if (acceptor_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_fd_, &one, sizeof one);
    acceptor_.join();
  }
  // The acceptor is gone, so no worker is added any more.
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  listen_fd_ = wake_fd_ = -1;
}

// poll waits without a timeout; a readable eventfd means stop was called. A failed accept is
// ignored and the loop goes on.
void HttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::lock_guard lock(mutex_);
    // Checked under the lock, so a connection accepted while stop() runs is closed instead of
    // getting a worker that stop() would not shut down.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    // Join the workers that are done, so a long run keeps few threads around.
    std::erase_if(workers_, [&](std::thread& t) {
      // finished_ holds the ids of workers whose serve() has returned, so joining them here does
      // not wait on a live connection.
      if (!finished_.contains(t.get_id())) return false;
      finished_.erase(t.get_id());
      t.join();
      return true;
    });
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// One request per connection. A request line is split at its first and last space: "GET /a?b=1
// HTTP/1.1" gives method "GET", target "/a?b=1", path "/a". A malformed head leaves complete
// false, so nothing is recorded and no response is written.
void HttpServer::serve(int fd) {
  Reader reader(fd);
  HttpRequest request;
  bool complete = false;
  if (auto head = reader.until("\r\n\r\n", kMaxHeaderBytes)) {
    std::string_view rest(*head);
    const auto line_end = rest.find("\r\n");
    const std::string_view request_line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.rfind(' ');
    if (sp1 != std::string_view::npos && sp2 > sp1) {
      request.method = std::string(request_line.substr(0, sp1));
      request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
      request.path = request.target.substr(0, request.target.find('?'));
      while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view header_line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const auto colon = header_line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(trim(header_line.substr(0, colon))),
                                     std::string(trim(header_line.substr(colon + 1))));
      }
      const auto expect = request.header("Expect");
      // Sent before the body is read, so a client that waits for this answer goes on to send its
      // body.
      if (expect && iequals(*expect, "100-continue")) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      const bool keep = bodies_ == RequestBodies::Keep;
      const auto encoding = request.header("Transfer-Encoding");
      // Chunked encoding takes precedence over any Content-Length in the same request.
      if (encoding && iequals(*encoding, "chunked")) {
        if (auto size = read_chunked(reader, keep ? &request.body : nullptr)) {
          request.body_size = *size;
          complete = true;
        }
      } else {
        const auto length_text = request.header("Content-Length");
        // A missing Content-Length means an empty body; one that does not parse gives no value,
        // and the request stays incomplete.
        const auto length = length_text ? parse_size(*length_text, 10) : std::size_t{0};
        if (length && *length <= kMaxBodyBytes) {
          if (!keep) {
            complete = reader.skip(*length);
          } else if (auto body = reader.exact(*length)) {
            request.body = std::move(*body);
            complete = true;
          }
          // Set even when reading the body failed, but complete then stays false and the request
          // is not recorded.
          request.body_size = *length;
        }
      }
    }
  }

  if (complete) {
    // Recorded and announced before the handler runs, so wait_for_requests can return while the
    // response is still being prepared or delayed.
    const auto recorded = std::make_shared<const HttpRequest>(std::move(request));
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
    }
    changed_.notify_all();
    const Handler handler = current_handler();
    // Without a handler, a default-constructed HttpResponse is sent.
    HttpResponse response = handler ? handler(*recorded) : HttpResponse{};
    // A delayed response is dropped, unsent, if the server begins stopping during the delay.
    if (response.delay.count() <= 0 || wait_stopping(response.delay)) {
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                         (response.reason.empty() ? std::string(reason_phrase(response.status))
                                                  : response.reason) +
                         "\r\n";
      bool has_length = false;
      for (const auto& [name, value] : response.headers) {
        has_length = has_length || iequals(name, "Content-Length");
        head += name + ": " + value + "\r\n";
      }
      // Computed from the full body even when close_after_body_bytes cuts what is sent: with a
      // 100-byte body and a cut at 10, the header says 100 and only 10 bytes follow.
      if (!has_length) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      // Always closes, since each connection serves a single request.
      head += "Connection: close\r\n\r\n";
      send_all(fd, head);
      std::string_view body(response.body);
      if (response.close_after_body_bytes)
        body = body.substr(0, std::min(*response.close_after_body_bytes, body.size()));
      send_all(fd, body);
    }
  }

  {
    // Removed under the lock, so stop() never shuts down a descriptor that was already closed here
    // and may have been reused; the id in finished_ lets the acceptor join this thread.
    const std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    finished_.insert(std::this_thread::get_id());
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace kestrow::testing
