/*
 * Drives HttpClient through real sockets against loopback servers. send() returns once the
 * response headers are in, or with a failure or a cancellation; on success the body is then pulled
 * frame by frame with next(), until a frame that is not data tells how it ended. Server handlers
 * run beside the test, so promises tell the test when a request has arrived or an answer has gone
 * out, which lets it cancel at a known point. Later tests cover a reader that lags, error statuses
 * and the choice between a proxy and a direct connection.
 */
#include "engine/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback_server.h"

namespace tovra::engine {
namespace {

using test_support::LoopbackServer;
using test_support::send_all;

// The exact Content-Length lets the client find the end of the body while the connection stays
// open for another request.
std::string ok_response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The frame that ends the loop is dropped, so a failure or cancel looks like a shorter body;
// callers compare the whole text.
std::string read_body(HttpResponse& response) {
  std::string body;
  for (BodyFrame frame = response.next(); frame.kind == BodyFrame::Kind::data;
       frame = response.next())
    body += frame.bytes;
  return body;
}

// Holds a connection open without answering until the test ends.
struct Silent {
  std::promise<void> seen;
  // Declared after seen because members are initialised in order and this one takes its future
  // from it.
  std::shared_future<void> seen_future = seen.get_future().share();
  std::atomic<bool> told{false};
  void operator()(int fd, const std::string&) {
    // A promise set twice throws, so a second request must not reach set_value.
    if (!told.exchange(true)) seen.set_value();
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
  }
};

TEST(HttpClient, ReusesOneConnectionAndSendsTheBodyAndHeaders) {
  std::mutex mutex;
  std::vector<std::string> seen;
  LoopbackServer server([&](int fd, const std::string& request) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(request);
    }
    send_all(fd, ok_response("answer"));
  });
  HttpClient client(ProxySettings{});
  // Each body is read to its end, which frees the connection for the next request; hence two sends
  // and one accept.
  for (int i = 0; i < 2; ++i) {
    auto outcome = client.send(
        HttpRequest::post_json(server.url("/p"), Json{{"a", 1}}).header("X-Title", "T"));
    ASSERT_EQ(outcome.status, SendStatus::ok);
    EXPECT_EQ(outcome.response->status(), 200);
    EXPECT_EQ(read_body(*outcome.response), "answer");
  }
  EXPECT_EQ(server.accepted(), 1);
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].starts_with("POST /p HTTP/1.1\r\n"));
  // X-Title was added after post_json and still precedes Content-Type.
  EXPECT_NE(seen[0].find("X-Title: T\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(seen[0].find("Expect:"), std::string::npos);
  EXPECT_TRUE(seen[0].ends_with("\r\n\r\n{\"a\":1}"));
}

TEST(HttpClient, RefusesBadRequestsWithoutConnecting) {
  LoopbackServer server([](int, const std::string&) {});
  HttpClient client(ProxySettings{});
  std::vector<HttpRequest> bad;
  bad.push_back(
      HttpRequest::post_json(server.url(), Json::object()).header("X", "a\r\nInjected: 1"));
  bad.push_back(HttpRequest::post_json(server.url(), Json::object()).header("Bad Name", "v"));
  bad.push_back(HttpRequest::post_json("", Json::object()));
  bad.push_back(HttpRequest::post_json("file:///etc/passwd", Json::object()));
  bad.push_back(HttpRequest::post_json("127.0.0.1/chat", Json::object()));
  for (HttpRequest& request : bad) {
    auto outcome = client.send(std::move(request));
    EXPECT_EQ(outcome.status, SendStatus::failed);
    EXPECT_EQ(outcome.failure.kind, HttpFailureKind::other);
  }
  EXPECT_EQ(server.accepted(), 0);
}

TEST(HttpClient, RefusedConnectionIsAConnectionFailure) {
  // The socket is bound but never listens, so a connection to its port is refused, and holding it
  // until after send keeps the port from going to another process.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  HttpClient client(ProxySettings{});
  auto outcome = client.send(HttpRequest::post_json(
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", Json::object()));
  ::close(probe);
  EXPECT_EQ(outcome.status, SendStatus::failed);
  EXPECT_EQ(outcome.failure.kind, HttpFailureKind::connect);
  EXPECT_TRUE(outcome.failure.unreachable());
}

TEST(HttpClient, CancelWakesAWaitForHeaders) {
  Silent silent;
  auto seen = silent.seen_future;
  // Silent holds a promise and an atomic and cannot be copied, so the server gets a reference to
  // it.
  LoopbackServer server(std::ref(silent));
  HttpClient client(ProxySettings{});
  host::CancellationToken token;
  // Cancelling waits for the request to arrive, so that send is already waiting for headers and
  // not still connecting.
  std::thread canceller([&] {
    seen.wait();
    token.cancel();
  });
  auto outcome = client.send(HttpRequest::post_json(server.url(), Json::object()), {token, {}});
  canceller.join();
  EXPECT_EQ(outcome.status, SendStatus::cancelled);
}

TEST(HttpClient, DeadlinePassingIsATimeout) {
  Silent silent;
  LoopbackServer server(std::ref(silent));
  HttpClient client(ProxySettings{});
  // The deadline is a point on the steady clock, not a duration; the empty braces before it in the
  // call leave out the token.
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  auto outcome = client.send(HttpRequest::post_json(server.url(), Json::object()), {{}, soon});
  EXPECT_EQ(outcome.status, SendStatus::failed);
  EXPECT_EQ(outcome.failure.kind, HttpFailureKind::timeout);
}

TEST(HttpClient, BodyFramesEndWithEndFailureOrCancel) {
  // Headers, part of a chunked body, then: the body's end, a cut connection, or silence.
  enum class Then { end, cut, stall };
  for (Then then : {Then::end, Then::cut, Then::stall}) {
    std::promise<void> sent;
    auto sent_future = sent.get_future().share();
    LoopbackServer server([&](int fd, const std::string&) {
      send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
      if (then == Then::end) send_all(fd, "0\r\n\r\n");
      // The connection goes without the zero chunk, so the body is known to be incomplete and
      // next() must report a failure, not an end.
      if (then == Then::cut) ::shutdown(fd, SHUT_RDWR);
      sent.set_value();
      if (then == Then::stall) {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
      }
    });
    HttpClient client(ProxySettings{});
    host::CancellationToken token;
    auto outcome = client.send(HttpRequest::post_json(server.url(), Json::object()), {token, {}});
    ASSERT_EQ(outcome.status, SendStatus::ok);
    // The server has written its part by now, so in the cut case too the three bytes must come out
    // before the failure.
    sent_future.wait();
    BodyFrame first = outcome.response->next();
    ASSERT_EQ(first.kind, BodyFrame::Kind::data);
    std::string body = first.bytes;
    // Cancelled only after the first frame, so that data has been delivered and only the wait for
    // more is interrupted.
    if (then == Then::stall) token.cancel();
    BodyFrame last = outcome.response->next();
    while (last.kind == BodyFrame::Kind::data) {
      body += last.bytes;
      last = outcome.response->next();
    }
    EXPECT_EQ(body, "abc");
    switch (then) {
      case Then::end:
        EXPECT_EQ(last.kind, BodyFrame::Kind::end);
        break;
      case Then::cut:
        EXPECT_EQ(last.kind, BodyFrame::Kind::failure);
        EXPECT_EQ(last.failure.kind, HttpFailureKind::other);
        break;
      case Then::stall:
        EXPECT_EQ(last.kind, BodyFrame::Kind::cancelled);
        break;
    }
  }
}

TEST(HttpClient, SlowReaderGetsEveryByteInOrder) {
  std::string big;
  // Builds at least 5 MiB (5,242,880 bytes) of counted numbers, 0,1,2 and so on, so a lost,
  // repeated or swapped stretch changes the text; one repeated letter would hide a swap.
  for (int i = 0; big.size() < (5u << 20); ++i) big += std::to_string(i) + ",";
  LoopbackServer server([&](int fd, const std::string&) { send_all(fd, ok_response(big)); });
  HttpClient client(ProxySettings{});
  auto outcome = client.send(HttpRequest::post_json(server.url(), Json::object()));
  ASSERT_EQ(outcome.status, SendStatus::ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the reader fall behind
  EXPECT_EQ(read_body(*outcome.response), big);
}

TEST(HttpClient, ErrorStatusComesWithItsHeaders) {
  LoopbackServer server([](int fd, const std::string&) {
    send_all(fd,
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 429 Too Many\r\nRetry-After: 5\r\n"
             "Content-Length: 0\r\n\r\n");
  });
  HttpClient client(ProxySettings{});
  auto outcome = client.send(HttpRequest::post_json(server.url(), Json::object()));
  // The ok status means that a response came, even one with an error code. The interim 100
  // response is passed over, and only the final one's status and headers appear.
  ASSERT_EQ(outcome.status, SendStatus::ok);
  EXPECT_EQ(outcome.response->status(), 429);
  EXPECT_EQ(outcome.response->headers(),
            (std::vector<HttpHeader>{{"Retry-After", "5"}, {"Content-Length", "0"}}));
}

TEST(HttpClient, LoopbackNeverGoesThroughAProxyOtherHostsDoUnlessNoProxyNamesThem) {
  std::atomic<int> proxied{0};
  LoopbackServer proxy([&](int fd, const std::string&) {
    ++proxied;
    send_all(fd, ok_response("proxy"));
  });
  LoopbackServer direct([](int fd, const std::string&) { send_all(fd, ok_response("direct")); });
  // Cuts the fixed start of the URL away and leaves the port with whatever follows it, to be
  // joined to another spelling of the host.
  const std::string port = direct.url().substr(std::string("http://127.0.0.1:").size());
  const ProxySettings http_proxy{.http = proxy.url(), .https = {}, .all = {}, .no_proxy = {}};
  const ProxySettings all_proxy{.http = {}, .https = {}, .all = proxy.url(), .no_proxy = {}};
  const ProxySettings http_proxy_but_not_for_the_service{
      .http = proxy.url(), .https = {}, .all = {}, .no_proxy = "service.invalid"};
  // Names under .invalid are reserved and do not resolve, so an answer for one shows that the
  // proxy was used, and a failure that it was not.
  struct Case {
    std::string url;
    ProxySettings proxies;
    std::string body;  // empty: the request fails
  } cases[] = {
      {.url = direct.url(), .proxies = http_proxy, .body = "direct"},
      {.url = direct.url(), .proxies = all_proxy, .body = "direct"},
      {.url = "http://LOCALHOST:" + port, .proxies = http_proxy, .body = "direct"},
      // Loopback addresses where nothing listens.
      {.url = "http://127.7.8.9:1/", .proxies = http_proxy, .body = ""},
      {.url = "http://[::1]:1/", .proxies = http_proxy, .body = ""},
      {.url = "http://service.invalid/", .proxies = http_proxy, .body = "proxy"},
      {.url = "http://service.invalid/", .proxies = http_proxy_but_not_for_the_service, .body = ""},
  };
  for (const auto& c : cases) {
    proxied = 0;
    // A new client for each row keeps one row's settings and open connections out of the next.
    HttpClient client(c.proxies);
    auto outcome = client.send(HttpRequest::post_json(c.url, Json::object()));
    if (c.body.empty()) {
      EXPECT_EQ(outcome.status, SendStatus::failed) << c.url;
    } else {
      ASSERT_EQ(outcome.status, SendStatus::ok) << c.url << ": " << outcome.failure.text;
      EXPECT_EQ(read_body(*outcome.response), c.body) << c.url;
    }
    EXPECT_EQ(proxied, c.body == "proxy" ? 1 : 0) << c.url;
  }
}

}  // namespace
}  // namespace tovra::engine
