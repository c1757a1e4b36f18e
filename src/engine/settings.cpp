/*
 * Turns environment variables into the settings objects, in two layers: the loaders read the
 * variables and the builders work on plain optional values, so they can run without an
 * environment. Unset, blank and non-UTF-8 values all end in the defaults, or in no key. After
 * loading, the key may be replaced from outside, and its accessors take the lock on each call.
 */
#include "engine/settings.h"

#include <cstdlib>

#include "engine/lock_or_abort.h"
#include "util/text.h"

namespace tovra::engine {

namespace {

constexpr std::string_view kKeyLock = "API key lock poisoned";

// The value when set and not blank.
std::optional<std::string_view> non_blank(std::optional<std::string_view> value) {
  if (!value || is_blank(*value)) return std::nullopt;
  return value;
}

// The view borrows from `value`. The loaders pass a temporary, which lives until the builder call
// ends, and the builders copy what they keep.
std::optional<std::string_view> view(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::string_view(*value);
}

}  // namespace

BackendConfig::BackendConfig(std::string base_url, std::optional<std::string> api_key,
                             BackendKind kind, std::string referer)
    : base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      kind_(kind),
      referer_(std::move(referer)) {}

std::optional<std::string> BackendConfig::api_key() {
  auto key = lock_or_abort(api_key_, kKeyLock);
  return *key;
}

// Tests the key in place under the lock, so no copy of it is made.
bool BackendConfig::has_usable_key() {
  auto key = lock_or_abort(api_key_, kKeyLock);
  return *key && !is_blank(**key);
}

void BackendConfig::replace_api_key(std::string key) {
  auto stored = lock_or_abort(api_key_, kKeyLock);
  *stored = std::move(key);
}

// The text is copied because a later setenv, as in apply_api_key, may invalidate getenv's pointer.
// A variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> read_setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

SystemPrompt system_prompt_from(std::optional<std::string_view> value) {
  if (auto set = non_blank(value)) return {std::string(*set)};
  return {builtin_system_prompt()};
}

// " a, ,b" gives `all` = "a", "b" and `active` = "a". A value of just "," leaves `all` empty and
// `active` at the default, whereas an unset variable lists the default in `all` too.
ModelConfig parse_model_list(std::string_view value) {
  ModelConfig config;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view piece = trim_view(value.substr(0, comma));
    if (!piece.empty()) config.all.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  config.active = config.all.empty() ? std::string(kDefaultModel) : config.all.front();
  return config;
}

ModelConfig model_config_from(std::optional<std::string_view> value) {
  if (auto set = non_blank(value)) return parse_model_list(*set);
  return {std::string(kDefaultModel), {std::string(kDefaultModel)}};
}

BackendConfig backend_config_from(std::optional<std::string_view> base_url,
                                  std::optional<std::string_view> api_key,
                                  std::optional<std::string_view> referer) {
  std::optional<std::string> key;
  // The key is trimmed, unlike the address and referer below. A blank key is stored as absent, so
  // has_usable_key is false.
  if (auto set = non_blank(api_key)) key = trim(*set);
  return BackendConfig(std::string(non_blank(base_url).value_or(kDefaultBaseUrl)), std::move(key),
                       BackendKind::OpenAICompatible,
                       std::string(non_blank(referer).value_or(kDefaultReferer)));
}

SystemPrompt load_system_prompt() {
  return system_prompt_from(view(read_setting("TOVRA_SYSTEM_PROMPT")));
}

ModelConfig load_model_config() {
  return model_config_from(view(read_setting("TOVRA_SUPPORTED_AI_MODELS")));
}

BackendConfig load_backend_config() {
  return backend_config_from(view(read_setting("TOVRA_API_BASE_URL")),
                             view(read_setting("TOVRA_API_KEY")),
                             view(read_setting("TOVRA_HTTP_REFERER")));
}

}  // namespace tovra::engine
