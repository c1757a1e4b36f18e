// HttpTransfer: one request on its way, shared by the task that sent it (the reader) and the
// worker thread that drives its libcurl easy handle (http_worker.h). The easy handle and the
// request's bytes are set up at construction, before the worker sees the transfer; what has
// arrived of the response, and how the transfer stands, is guarded by the transfer's mutex. A
// reader that falls 1 MiB behind pauses the transfer until it catches up. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/curl_handles.h"
#include "engine/http_message.h"
#include "engine/http_request_policy.h"

namespace tovra::engine {

class HttpWorker;

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// How the reader's wait for the final status and headers ended.
struct HeadersWait {
  enum class Kind { arrived, cancelled, failed };
  Kind kind = Kind::failed;
  HttpFailure failure = {};  // failed
};

class HttpTransfer {
 public:
  // The easy handle of `request` to `target`, its callbacks writing into this transfer.
  HttpTransfer(HttpRequest request, const RequestTarget& target, const ProxySettings& proxies,
               std::weak_ptr<HttpWorker> worker);
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // ---- the reader's side ----
  // Waits for the final status and headers, a failure, the cancel or the deadline.
  HeadersWait wait_for_headers(const Deadline& deadline);
  // Waits for the next frame. A cancel wins over data that is ready. After a frame that is not
  // data the transfer is ended.
  BodyFrame next_frame(const std::shared_ptr<HttpTransfer>& self, const Deadline& deadline);
  // Set once the headers have arrived; unchanged afterwards.
  std::uint16_t status() const { return status_; }
  const std::vector<HttpHeader>& headers() const { return headers_; }
  // The reader gives the transfer up: the worker removes it unless it has finished already.
  void end(std::shared_ptr<HttpTransfer> self);
  // From any thread: wakes every wait of the reader, which sees the cancel.
  void cancel();

  // ---- the worker's side ----
  CURL* easy() const { return easy_.get(); }
  // libcurl has finished with the transfer (or never started it) with `result`.
  void finish(CURLcode result);

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  void configure(const ProxySettings& proxies);

  std::size_t body_waiting() const { return body_.size() - body_taken_; }
  std::string take_body();
  void add_body(const char* data, std::size_t length);
  void notify_reader();
  // The reader's one wait: until `ready`, or until the deadline when there is one. False when
  // the deadline passed first.
  template <class Ready>
  bool wait_until_ready(std::unique_lock<std::mutex>& lock, const Deadline& deadline, Ready ready);
  HttpFailure failure() const;

  // Set at construction.
  HttpRequest request_;
  std::string proxy_;
  CurlList header_list_;
  char error_text_[CURL_ERROR_SIZE] = {};
  CurlEasy easy_;  // goes first: it uses the request's bytes, the header list and the buffer
  std::weak_ptr<HttpWorker> worker_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool reader_waiting_ = false;
  bool headers_done_ = false;
  std::uint16_t status_ = 0;
  std::vector<HttpHeader> headers_;
  std::string body_;  // arrived; bytes before body_taken_ were handed out already
  std::size_t body_taken_ = 0;
  bool paused_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  bool cancelled_ = false;
  bool ended_ = false;  // the reader gave the transfer up
};

}  // namespace tovra::engine
