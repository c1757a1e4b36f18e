/*
 * Builds requests by chaining: post_json sets the body and its Content-Type, and later header
 * calls slip in before that entry.
 */
#include "engine/http_message.h"

namespace tovra::engine {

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
  // Only a Content-Type in last place is stepped over: with [Content-Type], adding A and then B
  // gives [A, B, Content-Type].
  if (!headers.empty() && headers.back().name == "Content-Type") at = headers.end() - 1;
  headers.insert(at, {std::move(name), std::move(value)});
  return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

}  // namespace tovra::engine
