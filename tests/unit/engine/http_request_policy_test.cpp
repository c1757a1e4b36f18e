// The request checks and the proxy choice, decided without any socket.
#include "engine/http_request_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::engine {
namespace {

using namespace std::string_literals;

// One text serves an empty URL, one without a scheme and one with a scheme other than http or
// https.
const std::string kNotHttp = "URL rejected: not an absolute http or https URL";

// The target keeps the scheme in lower case and the host as written, with IPv6 brackets kept and
// port and path dropped. Header values may be empty or hold a tab, but not CR, LF, NUL or DEL;
// names may not be empty or hold a space, a colon or non-ASCII bytes. A refusal names the header
// and leaves out its value.
TEST(HttpRequestPolicy, AcceptsAbsoluteHttpUrlsAndOnlyHeadersThatCannotInjectOthers) {
  // The NUL row needs its s suffix: a plain literal would stop at that byte and pass as the valid
  // value nul.
  struct Case {
    std::string url;
    HttpHeader header;
    std::string failure;  // empty: accepted with `target`
    // Defaulted so that refused rows can leave it out.
    RequestTarget target = {};
  } cases[] = {
      {"http://127.0.0.1:8080/v1/chat", {"X-Title", "T"}, "", {"http", "127.0.0.1"}},
      {"HTTPS://Service.Example/v1",
       {"Authorization", "Bearer k"},
       "",
       {"https", "Service.Example"}},
      {"http://[::1]:11434/api/chat", {"A", "tab\tinside"}, "", {"http", "[::1]"}},
      {"http://h/", {"Empty-Value", ""}, "", {"http", "h"}},
      {"", {"A", "b"}, kNotHttp},
      {"127.0.0.1/chat", {"A", "b"}, kNotHttp},
      {"file:///etc/passwd", {"A", "b"}, kNotHttp},
      {"ftp://h/", {"A", "b"}, kNotHttp},
      {"http://h/", {"X", "a\r\nInjected: 1"}, "invalid header name or value: X"},
      {"http://h/", {"X", "a\nb"}, "invalid header name or value: X"},
      {"http://h/", {"X", "nul\0inside"s}, "invalid header name or value: X"},
      {"http://h/", {"X", "del\x7f"}, "invalid header name or value: X"},
      {"http://h/", {"Bad Name", "v"}, "invalid header name or value: Bad Name"},
      {"http://h/", {"Colon:", "v"}, "invalid header name or value: Colon:"},
      {"http://h/", {"", "v"}, "invalid header name or value: "},
      {"http://h/", {"Caf\xc3\xa9", "v"}, "invalid header name or value: Caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    HttpRequest request = HttpRequest::post_json(c.url, Json::object());
    request.header(c.header.name, c.header.value);
    auto checked = check_request(request);
    if (c.failure.empty()) {
      // ASSERT, not EXPECT, because the lines below read the target, which a refused request does
      // not have.
      ASSERT_TRUE(checked) << c.url << ": " << checked.error();
      EXPECT_EQ(checked->scheme, c.target.scheme) << c.url;
      EXPECT_EQ(checked->host, c.target.host) << c.url;
    } else {
      ASSERT_FALSE(checked) << c.url << " " << c.header.name;
      EXPECT_EQ(checked.error(), c.failure) << c.url << " " << c.header.name;
    }
  }
}

TEST(HttpRequestPolicy, LoopbackHosts) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LOCALHOST", true},
      {"localhost.", true},
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"[::1]", true},
      {"::1", true},
      {"[::ffff:127.0.0.1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"10.0.0.1", false},
      {"[::2]", false},
      {"[::ffff:10.0.0.1]", false},
      {"localhost.example", false},
      {"mylocalhost", false},
      {"127.0.0.1.example", false},
      {"", false},
      {"0.0.0.0", false},
      {"[::]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
}

TEST(HttpRequestPolicy, ProxyChoice) {
  const ProxySettings none{};
  // Three different addresses, so the result shows which setting was picked: the scheme's own
  // comes first and all is the fallback.
  const ProxySettings each{.http = "http://p-http:1",
                           .https = "http://p-https:2",
                           .all = "http://p-all:3",
                           .no_proxy = {}};
  const ProxySettings only_all{.http = {}, .https = {}, .all = "http://p-all:3", .no_proxy = {}};
  struct Case {
    const char* scheme;
    const char* host;
    // Refers to the settings declared above, which outlive the table.
    const ProxySettings& proxies;
    // Empty means a direct connection.
    const char* proxy;
  } cases[] = {
      {"http", "service.example", none, ""},
      {"http", "service.example", each, "http://p-http:1"},
      {"https", "service.example", each, "http://p-https:2"},
      {"http", "service.example", only_all, "http://p-all:3"},
      {"https", "service.example", only_all, "http://p-all:3"},
      // This machine's services are never reached through a proxy.
      {"http", "127.0.0.1", each, ""},
      {"https", "localhost", each, ""},
      {"http", "[::1]", only_all, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxy_for({c.scheme, c.host}, c.proxies), c.proxy) << c.scheme << "://" << c.host;
}

}  // namespace
}  // namespace tovra::engine
