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
#include <vector>

#include "engine/http_message.h"
#include "engine/http_request_policy.h"
#include "host/cancellation.h"

namespace tovra::engine {

struct SendOptions {
  // Cancelling wakes send() and next() at once; the transfer is ended.
  std::optional<host::CancellationToken> cancel;
  // For the whole request, body included; passing it is a failure of kind timeout.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

class HttpClient;
class HttpTransfer;
class HttpWorker;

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

class HttpClient {
 public:
  HttpClient();  // reads the proxy variables now
  explicit HttpClient(ProxySettings proxies);
  ~HttpClient();  // ends every open transfer
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and waits for the final status and headers (or a failure, or the cancel).
  // Header names or values holding control characters, a URL that is not absolute http(s),
  // fail without contacting anyone (http_request_policy.h).
  SendOutcome send(HttpRequest request, SendOptions options = {});

 private:
  ProxySettings proxies_;
  std::shared_ptr<HttpWorker> worker_;  // transfers keep a weak reference to post to it
};

}  // namespace tovra::engine
