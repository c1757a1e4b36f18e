// HttpClient: one HTTP(S) client shared by every model request (libcurl multi interface on a
// worker thread of its own; connections are reused between requests). send() waits for the
// status and headers; the response then hands out its body as frames. No time-out unless the
// request asks for a deadline. A cancellation token wakes any wait at once and ends the
// transfer. Every failure says whether it was a connection failure, a time-out or another one.
// Thread-safe: any number of tasks may send at once; one HttpResponse belongs to one task.
//
// Use (title requests, for example):
//   auto outcome = client.send(HttpRequest::post_json(url, body), {.cancel = token});
//   if (outcome.status == SendStatus::ok)
//     for (auto frame = outcome.response->next(); frame.kind == BodyFrame::Kind::data;
//          frame = outcome.response->next()) { ... frame.bytes ... }
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cancellation.h"
#include "util/json.h"

namespace tovra::engine {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::optional<std::string> body;  // a POST when set, else a GET

  // A POST of `body` as compact JSON with Content-Type "application/json" (added last).
  static HttpRequest post_json(std::string url, const Json& body);
  HttpRequest& header(std::string name, std::string value);
  // Authorization: Bearer <token>.
  HttpRequest& bearer(std::string_view token);
};

enum class HttpFailureKind { connect, timeout, other };

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::other;
  std::string text;  // libcurl's description (never holds header values)
  // Name resolution, TCP connection or TLS handshake failed, or the time ran out.
  bool unreachable() const { return kind != HttpFailureKind::other; }
};

struct SendOptions {
  // Cancelling wakes send() and next() at once; the transfer is ended.
  std::optional<host::CancellationToken> cancel;
  // For the whole request, body included; passing it is a failure of kind timeout.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct BodyFrame {
  enum class Kind { data, end, failure, cancelled };
  Kind kind = Kind::end;
  std::string bytes;    // data: the bytes that arrived since the last frame, at most 64 KiB
  HttpFailure failure;  // failure
};

class HttpClient;
struct HttpTransfer;
struct HttpWorker;

class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();  // ends the transfer when the body was not read to its end

  std::uint16_t status() const;
  const std::vector<HttpHeader>& headers() const;
  // Waits for the next frame. A cancelled token wins over data that is ready.
  BodyFrame next();

 private:
  friend class HttpClient;
  HttpResponse(std::shared_ptr<HttpTransfer> transfer, SendOptions options,
               host::CancellationToken::Subscription subscription);
  std::shared_ptr<HttpTransfer> transfer_;
  SendOptions options_;
  host::CancellationToken::Subscription subscription_;  // wakes next() on a cancel
};

enum class SendStatus { ok, failed, cancelled };

struct SendOutcome {
  SendStatus status = SendStatus::failed;
  std::optional<HttpResponse> response{};  // ok: status and headers have arrived
  HttpFailure failure{};                   // failed
};

// Proxy settings read once (libcurl's own getenv would race setenv on other threads). Requests
// to a loopback address (localhost, 127.0.0.0/8, ::1) never go through a proxy; no_proxy
// applies on top.
struct ProxySettings {
  std::optional<std::string> http;   // http_proxy
  std::optional<std::string> https;  // https_proxy, HTTPS_PROXY
  std::optional<std::string> all;    // all_proxy, ALL_PROXY
  std::optional<std::string> no_proxy;
  static ProxySettings from_environment();
};

class HttpClient {
 public:
  HttpClient();  // reads the proxy variables now
  explicit HttpClient(ProxySettings proxies);
  ~HttpClient();  // ends every open transfer
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and waits for the final status and headers (or a failure, or the cancel).
  // Header names or values holding control characters, a URL that is not absolute http(s),
  // fail without contacting anyone.
  SendOutcome send(HttpRequest request, SendOptions options = {});

 private:
  ProxySettings proxies_;
  std::shared_ptr<HttpWorker> worker_;  // transfers keep a weak reference to post to it
};

}  // namespace tovra::engine
