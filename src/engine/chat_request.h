// Building one chat request: the endpoint address, the user text with its quote, the attached
// images, the message list and the two request bodies (OpenAI-compatible and Ollama) with
// their headers. Pure functions but read_images_base64 (reads files); thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversation_history.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "util/json.h"
#include "util/result.h"

namespace tovra::engine {

// base_url without its trailing slashes, one "/", then the kind's path.
std::string chat_endpoint_url(const BackendConfig& backend);
std::string chat_endpoint_url(std::string_view base_url, BackendKind kind);

// The message alone, or the quote template when a non-blank quote is given.
std::string user_text(const std::string& message, const std::optional<std::string>& quoted_text);

// The bytes of a stored image: only a regular file inside `images_dir` once every link is
// resolved, as the image store's removal decides; the page sends no other path, and no other
// file of the user's may reach the service. Fails with the reason alone.
Result<std::string> read_stored_image(const std::string& path,
                                      const std::filesystem::path& images_dir);

// The Base64 of each stored image in order, or "failed to read image {path}: {reason}" for the
// first one that cannot be read (later ones are not read).
Result<std::vector<std::string>> read_images_base64(const std::vector<std::string>& paths,
                                                    const std::filesystem::path& images_dir);

// OpenAI message records: a string content, or parts (text unless blank, then image URLs).
Json to_openai_messages(const std::vector<ModelMessage>& messages);

Json openai_request_body(std::string_view model, const std::vector<ModelMessage>& messages);
Json ollama_request_body(std::string_view model, const std::vector<ModelMessage>& messages,
                         bool think);

// The POST for the kind OpenAICompatible: bearer key, HTTP-Referer, X-Title, JSON body.
HttpRequest openai_http_request(const std::string& url, std::string_view api_key,
                                std::string_view referer, const Json& body);

}  // namespace tovra::engine
