/*
 * Runs each request as a shared HttpTransfer that a worker drives while the caller waits on it.
 * send() checks the request, links the cancel token to the transfer, posts it and waits for the
 * headers. On success the transfer, the options and the subscription move into the HttpResponse,
 * which pulls the body frame by frame and ends the transfer when destroyed.
 */
#include "engine/http_client.h"

#include <utility>

#include "engine/http_transfer.h"
#include "engine/http_worker.h"

namespace tovra::engine {

namespace {

void init_curl_once() {
  struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  };
  // A function-local static is initialised once even when several threads build clients together.
  static const CurlGlobal global;
}

host::CancellationToken::Subscription wake_on_cancel(
    const std::optional<host::CancellationToken>& cancel,
    const std::shared_ptr<HttpTransfer>& transfer) {
  if (!cancel) return {};
  // The callback holds a weak reference, so a long-lived token does not keep a finished transfer
  // alive.
  return cancel->on_cancel([weak = std::weak_ptr(transfer)] {
    if (auto transfer = weak.lock()) transfer->cancel();
  });
}

}  // namespace

HttpClient::HttpClient() : HttpClient(ProxySettings::from_environment()) {}

HttpClient::HttpClient(ProxySettings proxies) : proxies_(std::move(proxies)) {
  // libcurl's global setup has to come before any other use of the library, hence before the
  // worker exists.
  init_curl_once();
  worker_ = std::make_shared<HttpWorker>();
}

HttpClient::~HttpClient() {
  worker_->stop();
}

SendOutcome HttpClient::send(HttpRequest request, SendOptions options) {
  auto target = check_request(request);
  if (!target)
    return {.status = SendStatus::failed,
            .failure = {HttpFailureKind::other, std::move(target).take_error().text}};

  auto transfer = std::make_shared<HttpTransfer>(std::move(request), *target, proxies_, worker_);
  // Subscribed before the transfer is posted, so that a cancel arriving during the hand-over is
  // not missed.
  host::CancellationToken::Subscription subscription = wake_on_cancel(options.cancel, transfer);
  worker_->post_add(transfer);

  HeadersWait waited = transfer->wait_for_headers(options.deadline);
  if (waited.kind != HeadersWait::Kind::arrived) {
    transfer->end(transfer);  // a finished transfer is left as it is
    if (waited.kind == HeadersWait::Kind::cancelled) return {.status = SendStatus::cancelled};
    return {.status = SendStatus::failed, .failure = std::move(waited.failure)};
  }
  SendOutcome outcome{.status = SendStatus::ok};
  // The constructor is private and open to HttpClient as a friend, so the response is built here
  // and moved into the optional.
  outcome.response.emplace(
      HttpResponse(std::move(transfer), std::move(options), std::move(subscription)));
  return outcome;
}

HttpResponse::HttpResponse(std::shared_ptr<HttpTransfer> transfer, SendOptions options,
                           host::CancellationToken::Subscription subscription)
    : transfer_(std::move(transfer)),
      options_(std::move(options)),
      subscription_(std::move(subscription)) {}

HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;

HttpResponse::~HttpResponse() {
  subscription_ = {};
  // A moved-from response has no transfer left to end.
  if (transfer_) transfer_->end(transfer_);
}

std::uint16_t HttpResponse::status() const {
  return transfer_->status();
}

const std::vector<HttpHeader>& HttpResponse::headers() const {
  return transfer_->headers();
}

BodyFrame HttpResponse::next() {
  // The deadline is a fixed point in time, so reading many frames does not extend it.
  return transfer_->next_frame(transfer_, options_.deadline);
}

}  // namespace tovra::engine
