// The rules a request meets before anything is sent, and the proxy it goes through: pure
// functions of the request and the proxy settings (libcurl parses the URL; nothing is contacted).
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/http_message.h"
#include "util/result.h"

namespace tovra::engine {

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

// Where an accepted request goes.
struct RequestTarget {
  std::string scheme;  // "http" or "https"
  std::string host;    // as the URL writes it (an IPv6 address in brackets)
};

// The target of `request`, or why it must not go out: a URL that is no absolute http(s) URL,
// or a header name or value that could inject another header.
Result<RequestTarget> check_request(const HttpRequest& request);

// localhost (any letter case, a final dot allowed), 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
bool is_loopback_host(std::string_view host);

// The proxy URL for `target`, empty for none: never one for loopback, since a proxy elsewhere
// could not reach this machine's own services (the title service among them); else the
// scheme's own setting, then all_proxy. libcurl applies no_proxy on top.
std::string proxy_for(const RequestTarget& target, const ProxySettings& proxies);

}  // namespace tovra::engine
