/*
 * Decides whether a request may go out and through which proxy. check_request has libcurl parse
 * the URL, accepts only http and https, then tests every header; the resulting target is what
 * proxy_for needs to pick a proxy. Environment variables are read only in from_environment, and
 * the other functions work on the values passed in.
 */
#include "engine/http_request_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdlib>
#include <initializer_list>

#include "engine/curl_handles.h"

namespace tovra::engine {

namespace {

// Header names are tokens; values hold no control characters but tab (no header injection).
bool valid_header(const HttpHeader& header) {
  if (header.name.empty()) return false;
  for (unsigned char c : header.name)
    if (c <= 0x20 || c >= 0x7F || c == ':' || c == '(' || c == ')' || c == '"' || c == '/' ||
        c == '[' || c == ']' || c == '?' || c == '=' || c == '{' || c == '}' || c == ',' ||
        c == ';' || c == '@' || c == '\\' || c == '<' || c == '>')
      return false;
  // The unsigned type matters: as a negative signed char, a UTF-8 byte such as 0xC3 would count as
  // below 0x20. CR and LF are refused, while an empty value passes.
  for (unsigned char c : header.value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string url_part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, 0) != CURLUE_OK) return "";
  // The temporary owner frees libcurl's text only after the returned string has copied it.
  return CurlText(raw).get();
}

// The target of an absolute http(s) URL; an empty scheme for any other text.
RequestTarget target_of(const std::string& url_text) {
  RequestTarget target;
  CurlUrl url(curl_url());
  // With flags 0 libcurl does not guess a missing scheme, so a text without one fails here and
  // leaves the scheme empty.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, url_text.c_str(), 0) != CURLUE_OK)
    return target;
  target.scheme = url_part(url.get(), CURLUPART_SCHEME);
  target.host = url_part(url.get(), CURLUPART_HOST);
  return target;
}

std::optional<std::string> first_env(std::initializer_list<const char*> names) {
  // The first name with a non-empty value wins; a variable set to nothing counts as unset.
  for (const char* name : names)
    if (const char* value = std::getenv(name); value && *value) return std::string(value);
  return std::nullopt;
}

}  // namespace

ProxySettings ProxySettings::from_environment() {
  ProxySettings proxies;
  proxies.http = first_env({"http_proxy"});  // not HTTP_PROXY, as libcurl (CGI safety)
  proxies.https = first_env({"https_proxy", "HTTPS_PROXY"});
  proxies.all = first_env({"all_proxy", "ALL_PROXY"});
  proxies.no_proxy = first_env({"no_proxy", "NO_PROXY"});
  return proxies;
}

Result<RequestTarget> check_request(const HttpRequest& request) {
  RequestTarget target = target_of(request.url);
  if (target.scheme != "http" && target.scheme != "https")
    return error("URL rejected: not an absolute http or https URL");
  for (const HttpHeader& header : request.headers)
    if (!valid_header(header)) return error("invalid header name or value: " + header.name);
  return target;
}

bool is_loopback_host(std::string_view host_text) {
  std::string host(host_text);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.ends_with('.')) host.pop_back();
  if (host == "localhost") return true;
  in_addr v4;
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // URL hosts keep the brackets of an IPv6 address, which inet_pton does not accept.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  in6_addr v6;
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // A mapped address holds its IPv4 part in bytes 12 to 15, so byte 12 is that part's first
  // number.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string proxy_for(const RequestTarget& target, const ProxySettings& proxies) {
  if (is_loopback_host(target.host)) return "";
  // An https target without its own setting falls back to `all`, never to the http proxy.
  const std::optional<std::string>& proxy = target.scheme == "https"
                                                ? (proxies.https ? proxies.https : proxies.all)
                                                : (proxies.http ? proxies.http : proxies.all);
  return proxy.value_or("");
}

}  // namespace tovra::engine
