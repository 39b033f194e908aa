// Bounded downloads with libcurl: the body is kept in memory up to the
// limit's size, and the whole transfer (redirects included) up to its time.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

// Passed to libcurl as a long, the type CURLOPT_MAXREDIRS reads.
constexpr long MAX_REDIRECTS = 5;
constexpr std::chrono::milliseconds MAX_CONNECT_TIME = std::chrono::seconds(30);

// State shared with on_data through CURLOPT_WRITEDATA: the bytes received so far, the cap, and a
// flag that tells http_get the cap ended the transfer, not the network.
struct Body {
  std::string data;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // data.size() never exceeds max_bytes, so the difference is the room left; with a cap of 1048576
  // and 1048000 bytes stored, a 1000-byte chunk is refused whole rather than partly kept.
  if (n > body->max_bytes - body->data.size()) {
    body->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  body->data.append(ptr, n);
  return n;
}

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

tembrook::Expected<std::string, std::string> http_get(const std::string& url,
                                                      const DownloadLimits& limits) {
  static std::once_flag init_once;
  static CURLcode init_result = CURLE_OK;
  // curl_global_init runs once per process, even when several threads call http_get; its result is
  // kept so every later call fails the same way.
  std::call_once(init_once, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_result != CURLE_OK) return tembrook::unexpected(std::string("HTTP is not available"));

  const std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
  if (!curl) return tembrook::unexpected(std::string("HTTP is not available"));

  Body body;
  body.max_bytes = limits.max_bytes;
  char error[CURL_ERROR_SIZE] = {};
  const long timeout_ms = static_cast<long>(limits.timeout.count());
  // The connect phase gets the smaller of the two limits: the 30 s manifest limit gives 30 s, the
  // 10 min package limit also gives 30 s, and a 5 s limit gives 5 s.
  const long connect_ms = static_cast<long>(std::min(limits.timeout, MAX_CONNECT_TIME).count());
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only the web: no file://, no other scheme, also not through a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Lets libcurl refuse as soon as the server announces a larger size; on_data still enforces the
  // cap when no size is announced.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvane-updater");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  const CURLcode rc = curl_easy_perform(h);
  // Checked before rc, because a chunk refused in on_data ends the transfer as a write error,
  // which would otherwise be reported with libcurl's generic text.
  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return tembrook::unexpected("the download is larger than " + std::to_string(limits.max_bytes) +
                                " bytes");
  }
  if (rc != CURLE_OK) {
    return tembrook::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Redirects have been followed, so this is the final response's status; a 404 page that
  // downloads without error is still a failure.
  if (status < 200 || status > 299) {
    return tembrook::unexpected("the server answered with HTTP status " + std::to_string(status));
  }
  return std::move(body.data);
}

}  // namespace kestrow::shell::updater::detail
