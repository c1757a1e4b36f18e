/*
 * Carries one HTTP exchange between two threads: libcurl's callbacks fill the headers and the body
 * buffer on the worker's thread, while the reader sleeps on a condition variable and takes them
 * out. Construction configures the handle, then the reader waits for the headers and asks for
 * frames until one is not data. The buffer and the flags for headers, pause, finish, cancel and
 * end share one mutex. Calls into the worker are made after that mutex is released, so the two
 * locks do not nest.
 */
#include "engine/http_transfer.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/http_worker.h"

namespace tovra::engine {

namespace {

// libcurl reads a connect time-out of 0 as its built-in 300 s; "none" has to be spelt out.
constexpr long kNoConnectTimeoutMs = 10L * 365 * 24 * 3600 * 1000;
// A reader that falls this far behind pauses its transfer until it catches up.
constexpr std::size_t kPauseAtBytes = 1 << 20;
// The most one frame hands out: a reader handles a frame whole before it looks at its cancel
// token again, so this bounds how long a cancel waits, whatever has arrived.
constexpr std::size_t kFrameBytes = 64 << 10;

// A certificate that fails verification counts as a connect failure, since the request has not
// been sent by then. The worker's own results, CURLE_FAILED_INIT and CURLE_ABORTED_BY_CALLBACK,
// fall to `other`.
HttpFailureKind failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpFailureKind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureKind::timeout;
    default:
      return HttpFailureKind::other;
  }
}

// Uses libcurl's own wording for CURLE_OPERATION_TIMEDOUT, so both kinds of time-out read alike.
HttpFailure deadline_passed() {
  return {HttpFailureKind::timeout, "Timeout was reached"};
}

}  // namespace

// The handle keeps pointers to this object, its body bytes and its error buffer, so the transfer
// must stay at one address while the handle lives.
HttpTransfer::HttpTransfer(HttpRequest request, const RequestTarget& target,
                           const ProxySettings& proxies, std::weak_ptr<HttpWorker> worker)
    : request_(std::move(request)),
      proxy_(proxy_for(target, proxies)),
      easy_(curl_easy_init()),
      worker_(std::move(worker)) {
  configure(proxies);
}

void HttpTransfer::configure(const ProxySettings& proxies) {
  CURL* easy = easy_.get();
  if (!easy) return;  // the worker finishes it as a failure to start
  for (const HttpHeader& header : request_.headers) {
    // libcurl sends "Name;" as a header with an empty value; "Name:" would instead suppress the
    // header.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    append(header_list_, line.c_str());
  }
  // No "Expect: 100-continue" wait before large bodies (images).
  append(header_list_, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_.get());
  if (request_.body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // POSTFIELDS stores the pointer without copying, so request_ must keep the body unchanged. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body->size()));
  }
  // Set explicitly, even when empty, so that libcurl never reads the environment itself.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies.no_proxy ? proxies.no_proxy->c_str() : "");
  // Without this a proxy's reply to CONNECT would reach on_header and, with its 200, pass for the
  // final response.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // libcurl runs on a worker thread here, where signal-based time-outs must not be used.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kNoConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

// Collects one header line per call. A blank line closes a block: after a 103 the headers are not
// yet announced, and the next "HTTP/" line clears them; after a 200 they are published and stay
// fixed. Returning anything but `length` would make libcurl abort the transfer.
std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::lock_guard lock(transfer.mutex_);
  if (transfer.headers_done_) return length;  // trailers: the reader may be reading headers
  if (line.starts_with("HTTP/")) {
    transfer.headers_.clear();  // a new (interim or final) response begins
  } else if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(transfer.easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      transfer.status_ = static_cast<std::uint16_t>(code);
      transfer.headers_done_ = true;
      transfer.notify_reader();
    }
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    transfer.headers_.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return length;
}

// The limit is tested before the append, so the buffer may pass 1 MiB by one block. A refused
// block is not lost: libcurl keeps it and delivers it again after the resume.
std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const std::size_t length = size * count;
  std::lock_guard lock(transfer.mutex_);
  if (transfer.body_waiting() >= kPauseAtBytes) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.add_body(data, length);
  transfer.notify_reader();
  return length;
}

// Needs the mutex held. With 150 KiB waiting, successive calls return 64, 64 and 22 KiB; the last
// one empties the buffer and resets the offset.
std::string HttpTransfer::take_body() {
  const std::size_t count = std::min(body_waiting(), kFrameBytes);
  std::string bytes = body_.substr(body_taken_, count);
  body_taken_ += count;
  if (body_taken_ == body_.size()) body_.clear(), body_taken_ = 0;
  return bytes;
}

// Needs the mutex held. With 100 KiB stored and 64 KiB handed out, 64 exceeds 50, so the front is
// erased and 36 KiB move down before the append.
void HttpTransfer::add_body(const char* data, std::size_t length) {
  // What was handed out goes once it is most of the buffer, so each byte moves at most once.
  if (body_taken_ > body_.size() / 2) body_.erase(0, body_taken_), body_taken_ = 0;
  body_.append(data, length);
}

// The flag is read under the mutex, so a reader either finds the new state in its first check or
// has already set the flag before it sleeps.
void HttpTransfer::notify_reader() {
  if (reader_waiting_) changed_.notify_all();
}

// `ready` runs with the lock held. At the deadline it is tested once more, so a state that became
// ready just then still counts as in time.
template <class Ready>
bool HttpTransfer::wait_until_ready(std::unique_lock<std::mutex>& lock, const Deadline& deadline,
                                    Ready ready) {
  if (ready()) return true;
  reader_waiting_ = true;
  bool in_time = true;
  if (deadline)
    in_time = changed_.wait_until(lock, *deadline, ready);
  else
    changed_.wait(lock, ready);
  reader_waiting_ = false;
  return in_time;
}

// Needs the mutex held, as finish writes result_ under it. The error buffer adds detail when
// libcurl filled it.
HttpFailure HttpTransfer::failure() const {
  std::string text = curl_easy_strerror(result_);
  if (error_text_[0]) text += std::string(": ") + error_text_;
  return {failure_kind(result_), std::move(text)};
}

// Headers that arrived win over a later failure, which next_frame then reports. A cancel or
// time-out here does not end the transfer; the caller has to call end for that.
HeadersWait HttpTransfer::wait_for_headers(const Deadline& deadline) {
  std::unique_lock lock(mutex_);
  const bool in_time =
      wait_until_ready(lock, deadline, [&] { return cancelled_ || headers_done_ || finished_; });
  if (cancelled_) return {.kind = HeadersWait::Kind::cancelled};
  if (!in_time) return {.kind = HeadersWait::Kind::failed, .failure = deadline_passed()};
  if (headers_done_) return {.kind = HeadersWait::Kind::arrived};
  return {.kind = HeadersWait::Kind::failed, .failure = failure()};
}

// Waiting data goes out before a time-out or failure is reported, so bytes received ahead of a
// broken connection still reach the reader. `self` lets the worker's queue share ownership.
BodyFrame HttpTransfer::next_frame(const std::shared_ptr<HttpTransfer>& self,
                                   const Deadline& deadline) {
  BodyFrame frame;
  bool resume = false;
  bool end_now = true;
  {
    std::unique_lock lock(mutex_);
    const bool in_time = wait_until_ready(
        lock, deadline, [&] { return cancelled_ || body_waiting() > 0 || finished_ || ended_; });
    if (cancelled_) {
      frame.kind = BodyFrame::Kind::cancelled;
    } else if (body_waiting() > 0) {
      frame.kind = BodyFrame::Kind::data;
      frame.bytes = take_body();
      // A pause at exactly 1,048,576 bytes lifts after one 65,536-byte frame, with 983,040 left.
      // The exchange posts one resume per pause.
      if (body_waiting() < kPauseAtBytes) resume = std::exchange(paused_, false);
      end_now = false;
    } else if (!in_time) {
      frame.kind = BodyFrame::Kind::failure;
      frame.failure = deadline_passed();
    } else if (finished_) {
      frame.kind = result_ == CURLE_OK ? BodyFrame::Kind::end : BodyFrame::Kind::failure;
      if (result_ != CURLE_OK) frame.failure = failure();
    } else {
      frame.kind = BodyFrame::Kind::failure;
      frame.failure = {HttpFailureKind::other, "transfer ended"};
    }
  }
  if (resume)
    if (auto worker = worker_.lock()) worker->post_resume(self);
  if (end_now) end(self);
  return frame;
}

// Posts at most one removal, since a second call finds ended_ set. A finished transfer needs none:
// the worker has already let go of it.
void HttpTransfer::end(std::shared_ptr<HttpTransfer> self) {
  {
    std::lock_guard lock(mutex_);
    const bool done = finished_ || ended_;
    ended_ = true;
    if (done) return;
  }
  if (auto worker = worker_.lock()) worker->post_remove(std::move(self));
}

// Leaves the worker alone; the woken reader is the one to end the transfer.
void HttpTransfer::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

void HttpTransfer::finish(CURLcode result) {
  std::lock_guard lock(mutex_);
  finished_ = true;
  result_ = result;
  // A success without a final header block still has to release wait_for_headers, which would
  // otherwise report a failure carrying CURLE_OK.
  if (result == CURLE_OK && !headers_done_) {
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<std::uint16_t>(code);
    headers_done_ = true;
  }
  changed_.notify_all();
}

}  // namespace tovra::engine
