#include "engine/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tovra::engine {

namespace {

// libcurl reads a connect time-out of 0 as its built-in 300 s; "none" has to be spelt out.
constexpr long kNoConnectTimeoutMs = 10L * 365 * 24 * 3600 * 1000;
// A reader that falls this far behind pauses its transfer until it catches up.
constexpr std::size_t kPauseAtBytes = 1 << 20;
// The most one frame hands out: a reader handles a frame whole before it looks at its cancel
// token again, so this bounds how long a cancel waits, whatever has arrived.
constexpr std::size_t kFrameBytes = 64 << 10;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void init_curl_once() {
  static const CurlGlobal global;
}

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

// Header names are tokens; values hold no control characters but tab (no header injection).
bool valid_header(const HttpHeader& header) {
  if (header.name.empty()) return false;
  for (unsigned char c : header.name)
    if (c <= 0x20 || c >= 0x7F || c == ':' || c == '(' || c == ')' || c == '"' || c == '/' ||
        c == '[' || c == ']' || c == '?' || c == '=' || c == '{' || c == '}' || c == ',' ||
        c == ';' || c == '@' || c == '\\' || c == '<' || c == '>')
      return false;
  for (unsigned char c : header.value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

struct UrlParts {
  std::string scheme;  // "http" or "https"; empty when the URL is no absolute http(s) URL
  std::string host;
};

UrlParts http_url_parts(const std::string& url) {
  CURLU* parsed = curl_url();
  UrlParts parts;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) parts.scheme = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) parts.host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  if (parts.scheme != "http" && parts.scheme != "https") parts.scheme.clear();
  return parts;
}

bool is_loopback_host(const std::string& host_text) {
  std::string host = host_text;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.ends_with('.')) host.pop_back();
  if (host == "localhost") return true;
  in_addr v4;
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  in6_addr v6;
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

HttpFailure deadline_passed() {
  return {HttpFailureKind::timeout, "Timeout was reached"};
}

std::optional<std::string> first_env(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* value = std::getenv(name); value && *value) return std::string(value);
  return std::nullopt;
}

}  // namespace

struct HttpTransfer {
  ~HttpTransfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string request_body;
  std::string proxy;
  char error_text[CURL_ERROR_SIZE] = {};
  std::weak_ptr<HttpWorker> worker;

  std::mutex mutex;
  std::condition_variable changed;
  bool reader_waiting = false;
  bool headers_done = false;
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;
  std::string body;  // arrived; bytes before body_taken were handed out already
  std::size_t body_taken = 0;

  std::size_t body_waiting() const { return body.size() - body_taken; }
  // The next frame's bytes, at most kFrameBytes.
  std::string take_body() {
    const std::size_t count = std::min(body_waiting(), kFrameBytes);
    std::string bytes = body.substr(body_taken, count);
    body_taken += count;
    if (body_taken == body.size()) body.clear(), body_taken = 0;
    return bytes;
  }
  void add_body(const char* data, std::size_t length) {
    // What was handed out goes once it is most of the buffer, so each byte moves at most once.
    if (body_taken > body.size() / 2) body.erase(0, body_taken), body_taken = 0;
    body.append(data, length);
  }
  bool paused = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  bool ended = false;  // the reader gave the transfer up

  void notify_reader() {
    if (reader_waiting) changed.notify_all();
  }
  // The reader's one wait: until `ready`, or until the deadline when there is one. False when the
  // deadline passed first.
  template <class Ready>
  bool wait_until_ready(std::unique_lock<std::mutex>& lock,
                        const std::optional<std::chrono::steady_clock::time_point>& deadline,
                        Ready ready) {
    if (ready()) return true;
    reader_waiting = true;
    bool in_time = true;
    if (deadline)
      in_time = changed.wait_until(lock, *deadline, ready);
    else
      changed.wait(lock, ready);
    reader_waiting = false;
    return in_time;
  }
  HttpFailure failure() const {
    std::string text = curl_easy_strerror(result);
    if (error_text[0]) text += std::string(": ") + error_text;
    return {failure_kind(result), std::move(text)};
  }
};

struct HttpWorker {
  HttpWorker() : multi(curl_multi_init()) {}
  ~HttpWorker() { curl_multi_cleanup(multi); }

  void post_add(std::shared_ptr<HttpTransfer> transfer) {
    {
      std::lock_guard lock(mutex);
      to_add.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi);
  }
  void post_resume(std::shared_ptr<HttpTransfer> transfer) {
    {
      std::lock_guard lock(mutex);
      to_resume.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi);
  }
  void post_remove(std::shared_ptr<HttpTransfer> transfer) {
    {
      std::lock_guard lock(mutex);
      to_remove.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi);
  }
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
  }

  void run();
  void finish(HttpTransfer& transfer, CURLcode result);
  void detach(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result);

  CURLM* multi;
  std::mutex mutex;
  std::vector<std::shared_ptr<HttpTransfer>> to_add, to_resume, to_remove;
  bool stopping = false;
  std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> active;  // worker thread only
  std::thread thread;
};

namespace {

void end_transfer(HttpTransfer& transfer, std::shared_ptr<HttpTransfer> self) {
  {
    std::lock_guard lock(transfer.mutex);
    if (transfer.finished || transfer.ended) {
      transfer.ended = true;
      return;
    }
    transfer.ended = true;
  }
  if (auto worker = transfer.worker.lock()) worker->post_remove(std::move(self));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<HttpTransfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::lock_guard lock(transfer.mutex);
  if (transfer.headers_done) return length;  // trailers: the reader may be reading headers
  if (line.starts_with("HTTP/")) {
    transfer.headers.clear();  // a new (interim or final) response begins
  } else if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      transfer.status = static_cast<std::uint16_t>(code);
      transfer.headers_done = true;
      transfer.notify_reader();
    }
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    transfer.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<HttpTransfer*>(user);
  const std::size_t length = size * count;
  std::lock_guard lock(transfer.mutex);
  if (transfer.body_waiting() >= kPauseAtBytes) {
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.add_body(data, length);
  transfer.notify_reader();
  return length;
}

}  // namespace

void HttpWorker::finish(HttpTransfer& transfer, CURLcode result) {
  std::lock_guard lock(transfer.mutex);
  transfer.finished = true;
  transfer.result = result;
  if (result == CURLE_OK && !transfer.headers_done) {
    long code = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
    transfer.status = static_cast<std::uint16_t>(code);
    transfer.headers_done = true;
  }
  transfer.changed.notify_all();
}

void HttpWorker::detach(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result) {
  if (active.erase(transfer->easy) == 0) return;
  curl_multi_remove_handle(multi, transfer->easy);
  finish(*transfer, result);
}

void HttpWorker::run() {
  std::vector<std::shared_ptr<HttpTransfer>> adding, resuming, removing;
  while (true) {
    bool stop_now;
    {
      std::lock_guard lock(mutex);
      adding.swap(to_add);
      resuming.swap(to_resume);
      removing.swap(to_remove);
      stop_now = stopping;
    }
    for (auto& transfer : adding) {
      active.emplace(transfer->easy, transfer);
      if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
        active.erase(transfer->easy);
        finish(*transfer, CURLE_FAILED_INIT);
      }
    }
    for (auto& transfer : resuming)
      if (active.contains(transfer->easy)) curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
    for (auto& transfer : removing) detach(transfer, CURLE_ABORTED_BY_CALLBACK);
    adding.clear(), resuming.clear(), removing.clear();
    if (stop_now) break;

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active.find(message->easy_handle);
      if (it == active.end()) continue;
      auto transfer = it->second;
      detach(transfer, message->data.result);
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  while (!active.empty()) detach(active.begin()->second, CURLE_ABORTED_BY_CALLBACK);
}

HttpRequest HttpRequest::post_json(std::string url, const Json& body) {
  HttpRequest request;
  request.url = std::move(url);
  request.body = to_json_text(body);
  request.headers.push_back({"Content-Type", "application/json"});
  return request;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  // Headers set before the JSON body's Content-Type go in front of it.
  auto at = headers.end();
  if (!headers.empty() && headers.back().name == "Content-Type") at = headers.end() - 1;
  headers.insert(at, {std::move(name), std::move(value)});
  return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

ProxySettings ProxySettings::from_environment() {
  ProxySettings proxies;
  proxies.http = first_env({"http_proxy"});  // not HTTP_PROXY, as libcurl (CGI safety)
  proxies.https = first_env({"https_proxy", "HTTPS_PROXY"});
  proxies.all = first_env({"all_proxy", "ALL_PROXY"});
  proxies.no_proxy = first_env({"no_proxy", "NO_PROXY"});
  return proxies;
}

HttpClient::HttpClient() : HttpClient(ProxySettings::from_environment()) {}

HttpClient::HttpClient(ProxySettings proxies) : proxies_(std::move(proxies)) {
  init_curl_once();
  worker_ = std::make_shared<HttpWorker>();
  worker_->thread = std::thread([worker = worker_.get()] { worker->run(); });
}

HttpClient::~HttpClient() {
  worker_->stop();
}

namespace {

// A request that must not go out: a URL that is no absolute http(s) URL, or a header that could
// inject another (nobody is contacted then).
std::optional<HttpFailure> rejection(const HttpRequest& request, const UrlParts& url) {
  if (url.scheme.empty())
    return HttpFailure{HttpFailureKind::other, "URL rejected: not an absolute http or https URL"};
  for (const HttpHeader& header : request.headers)
    if (!valid_header(header))
      return HttpFailure{HttpFailureKind::other, "invalid header name or value: " + header.name};
  return std::nullopt;
}

// Set explicitly, even when empty, so that libcurl never reads the environment itself. A proxy
// elsewhere could not reach this machine's own services (the title service among them).
std::string proxy_for(const UrlParts& url, const ProxySettings& proxies) {
  if (is_loopback_host(url.host)) return "";
  const std::optional<std::string>& proxy = url.scheme == "https"
                                                ? (proxies.https ? proxies.https : proxies.all)
                                                : (proxies.http ? proxies.http : proxies.all);
  return proxy.value_or("");
}

// The easy handle of `request`, its callbacks writing into `transfer`.
void configure(HttpTransfer& transfer, HttpRequest request, const UrlParts& url,
               const ProxySettings& proxies) {
  transfer.easy = curl_easy_init();
  CURL* easy = transfer.easy;
  for (const HttpHeader& header : request.headers) {
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    transfer.header_list = curl_slist_append(transfer.header_list, line.c_str());
  }
  // No "Expect: 100-continue" wait before large bodies (images).
  transfer.header_list = curl_slist_append(transfer.header_list, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_list);
  if (request.body) {
    transfer.request_body = std::move(*request.body);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer.request_body.size()));
  }
  transfer.proxy = proxy_for(url, proxies);
  curl_easy_setopt(easy, CURLOPT_PROXY, transfer.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies.no_proxy ? proxies.no_proxy->c_str() : "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kNoConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_text);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
}

host::CancellationToken::Subscription wake_on_cancel(
    const std::optional<host::CancellationToken>& cancel,
    const std::shared_ptr<HttpTransfer>& transfer) {
  if (!cancel) return {};
  return cancel->on_cancel([weak = std::weak_ptr(transfer)] {
    if (auto transfer = weak.lock()) {
      std::lock_guard lock(transfer->mutex);
      transfer->cancelled = true;
      transfer->changed.notify_all();
    }
  });
}

// Waits for the final status and headers (status ok), a failure, the cancel or the deadline.
// The response of an ok outcome is the caller's to make.
SendOutcome wait_for_headers(HttpTransfer& transfer, const SendOptions& options) {
  std::unique_lock lock(transfer.mutex);
  const bool in_time = transfer.wait_until_ready(lock, options.deadline, [&] {
    return transfer.cancelled || transfer.headers_done || transfer.finished;
  });
  if (transfer.cancelled) return {.status = SendStatus::cancelled};
  if (!in_time) return {.status = SendStatus::failed, .failure = deadline_passed()};
  if (transfer.headers_done) return {.status = SendStatus::ok};
  return {.status = SendStatus::failed, .failure = transfer.failure()};
}

}  // namespace

SendOutcome HttpClient::send(HttpRequest request, SendOptions options) {
  const UrlParts url = http_url_parts(request.url);
  if (auto rejected = rejection(request, url))
    return {.status = SendStatus::failed, .failure = std::move(*rejected)};

  auto transfer = std::make_shared<HttpTransfer>();
  transfer->worker = worker_;
  configure(*transfer, std::move(request), url, proxies_);
  host::CancellationToken::Subscription subscription = wake_on_cancel(options.cancel, transfer);
  worker_->post_add(transfer);

  SendOutcome outcome = wait_for_headers(*transfer, options);
  if (outcome.status == SendStatus::ok)
    outcome.response.emplace(
        HttpResponse(std::move(transfer), std::move(options), std::move(subscription)));
  else
    end_transfer(*transfer, transfer);  // a finished transfer is left as it is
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
  if (transfer_) end_transfer(*transfer_, transfer_);
}

std::uint16_t HttpResponse::status() const {
  return transfer_->status;
}

const std::vector<HttpHeader>& HttpResponse::headers() const {
  return transfer_->headers;
}

BodyFrame HttpResponse::next() {
  HttpTransfer& transfer = *transfer_;
  BodyFrame frame;
  bool resume = false;
  bool end = true;
  {
    std::unique_lock lock(transfer.mutex);
    const auto ready = [&] {
      return transfer.cancelled || transfer.body_waiting() > 0 || transfer.finished ||
             transfer.ended;
    };
    const bool in_time = transfer.wait_until_ready(lock, options_.deadline, ready);
    if (transfer.cancelled) {
      frame.kind = BodyFrame::Kind::cancelled;
    } else if (transfer.body_waiting() > 0) {
      frame.kind = BodyFrame::Kind::data;
      frame.bytes = transfer.take_body();
      if (transfer.body_waiting() < kPauseAtBytes) resume = std::exchange(transfer.paused, false);
      end = false;
    } else if (!in_time) {
      frame.kind = BodyFrame::Kind::failure;
      frame.failure = deadline_passed();
    } else if (transfer.finished) {
      frame.kind = transfer.result == CURLE_OK ? BodyFrame::Kind::end : BodyFrame::Kind::failure;
      if (transfer.result != CURLE_OK) frame.failure = transfer.failure();
    } else {
      frame.kind = BodyFrame::Kind::failure;
      frame.failure = {HttpFailureKind::other, "transfer ended"};
    }
  }
  if (resume)
    if (auto worker = transfer.worker.lock()) worker->post_resume(transfer_);
  if (end) end_transfer(transfer, transfer_);
  return frame;
}

}  // namespace tovra::engine
