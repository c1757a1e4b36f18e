/*
 * Turns a backend's settings, the user's words and stored image paths into the pieces of one chat
 * POST. Image files are resolved, checked against the images directory and carried as bare Base64
 * in ModelMessage. From there the two formats part: the OpenAI-compatible body wraps each image in
 * a data URL inside a parts list, while the Ollama body takes the records of to_json as they are.
 * Both bodies ask for a streamed answer with the same temperature and top_p.
 */
#include "engine/chat_request.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/identity.h"
#include "util/base64.h"
#include "util/file.h"
#include "util/path_containment.h"
#include "util/text.h"

namespace tovra::engine {

namespace {

Json text_part(const std::string& text) {
  Json part = Json::object();
  part["type"] = "text";
  part["text"] = text;
  return part;
}

Json image_part(const std::string& base64) {
  Json url = Json::object();
  // `base64` must arrive without a "data:" prefix, since the prefix is added here.
  url["url"] = "data:image/jpeg;base64," + base64;
  Json part = Json::object();
  part["type"] = "image_url";
  part["image_url"] = std::move(url);
  return part;
}

}  // namespace

// A base ending in "v1//" loses both slashes and gives "v1/chat/completions" for OpenAICompatible;
// any other kind gets "api/chat".
std::string chat_endpoint_url(std::string_view base_url, BackendKind kind) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + "/" +
         (kind == BackendKind::OpenAICompatible ? "chat/completions" : "api/chat");
}

std::string chat_endpoint_url(const BackendConfig& backend) {
  return chat_endpoint_url(backend.base_url(), backend.kind());
}

std::string user_text(const std::string& message, const std::optional<std::string>& quoted_text) {
  if (!quoted_text || is_blank(*quoted_text)) return message;
  return "[Highlighted Text]\n\"" + *quoted_text + "\"\n\n[Request]\n" + message;
}

Result<std::string> read_stored_image(const std::string& path,
                                      const std::filesystem::path& images_dir) {
  // A std::string may hold a NUL, but system calls stop at it and would see a shorter path, so
  // such a path is answered like a missing file.
  if (path.find('\0') != std::string::npos) return error(std::strerror(ENOENT));
  std::error_code failure;
  const std::filesystem::path target = std::filesystem::canonical(path, failure);
  if (failure) return error(failure.message());
  // The directory is resolved as well: if it were reached through a link, the resolved target
  // would not compare as below it.
  const std::filesystem::path root = std::filesystem::canonical(images_dir, failure);
  if (failure || containment(target, root) != Containment::below)
    return error("path is outside the images directory");
  // Reads the resolved path that was compared, not the caller's text, which may still go through
  // links.
  return read_file(target.string());
}

Result<std::vector<std::string>> read_images_base64(const std::vector<std::string>& paths,
                                                    const std::filesystem::path& images_dir) {
  std::vector<std::string> images;
  images.reserve(paths.size());
  for (const std::string& path : paths) {
    auto bytes = read_stored_image(path, images_dir);
    // One unreadable image fails the whole call, and the images already encoded are dropped.
    if (!bytes) return error("failed to read image " + path + ": " + bytes.error());
    images.push_back(base64_encode(*bytes));
  }
  return images;
}

Json to_openai_messages(const std::vector<ModelMessage>& messages) {
  Json list = Json::array();
  for (const ModelMessage& message : messages) {
    Json record = Json::object();
    record["role"] = message.role;
    // An absent list and an empty one both give the plain string content.
    if (!message.images || message.images->empty()) {
      record["content"] = message.content;
    } else {
      Json parts = Json::array();
      // Blank text with two images gives exactly two parts, both of them images.
      if (!is_blank(message.content)) parts.push_back(text_part(message.content));
      for (const std::string& image : *message.images) parts.push_back(image_part(image));
      record["content"] = std::move(parts);
    }
    list.push_back(std::move(record));
  }
  return list;
}

Json openai_request_body(std::string_view model, const std::vector<ModelMessage>& messages) {
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = to_openai_messages(messages);
  body["stream"] = true;
  body["temperature"] = 1.0;
  body["top_p"] = 0.95;
  return body;
}

Json ollama_request_body(std::string_view model, const std::vector<ModelMessage>& messages,
                         bool think) {
  Json list = Json::array();
  for (const ModelMessage& message : messages) list.push_back(to_json(message));
  Json options = Json::object();
  options["temperature"] = 1.0;
  options["top_p"] = 0.95;
  options["top_k"] = std::uint32_t{64};
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = std::move(list);
  body["stream"] = true;
  body["think"] = think;
  body["options"] = std::move(options);
  return body;
}

// Each header goes in ahead of the Content-Type set by post_json, so the sending order is
// Authorization, HTTP-Referer, X-Title, Content-Type.
HttpRequest openai_http_request(const std::string& url, std::string_view api_key,
                                std::string_view referer, const Json& body) {
  HttpRequest request = HttpRequest::post_json(url, body);
  request.bearer(api_key);
  request.header("HTTP-Referer", std::string(referer));
  request.header("X-Title", std::string(host::product_name));
  return request;
}

}  // namespace tovra::engine
