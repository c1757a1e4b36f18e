// The records of one HTTP exchange, as the client and its callers hand them around: the request
// (headers in sending order, a body for a POST), a failure and its kind, and one frame of a
// response body. Plain values; thread-safe as values are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct BodyFrame {
  enum class Kind { data, end, failure, cancelled };
  Kind kind = Kind::end;
  std::string bytes;    // data: the bytes that arrived since the last frame, at most 64 KiB
  HttpFailure failure;  // failure
};

}  // namespace tovra::engine
