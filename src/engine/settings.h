// Model and service settings built once at start-up from the environment: SystemPrompt,
// ModelConfig and BackendConfig, their loaders and the built-in defaults. ModelConfig and
// SystemPrompt are read-only after loading; BackendConfig's key is the only thing that changes,
// always under its own lock (a poisoned key lock is fatal). Loaders never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/guarded.h"

namespace tovra::engine {

inline constexpr std::string_view kDefaultModel = "google/gemma-4-26b-a4b-it";
inline constexpr std::string_view kDefaultBaseUrl = "https://openrouter.ai/api/v1";
// Sent as HTTP-Referer unless TOVRA_HTTP_REFERER names another address.
inline constexpr std::string_view kDefaultReferer = "https://plenx.idrevan.app";

struct SystemPrompt {
  std::string text;
};

struct ModelConfig {
  std::string active;            // never empty
  std::vector<std::string> all;  // in the setting's order, duplicates kept
};

enum class BackendKind : std::uint8_t { Ollama, OpenAICompatible };

class BackendConfig {
 public:
  BackendConfig(std::string base_url, std::optional<std::string> api_key, BackendKind kind,
                std::string referer = std::string(kDefaultReferer));
  // Moving is for building the object before it is shared (every member moves).
  BackendConfig(BackendConfig&&) = default;
  BackendConfig& operator=(BackendConfig&&) = delete;

  const std::string& base_url() const { return base_url_; }
  BackendKind kind() const { return kind_; }
  const std::string& referer() const { return referer_; }

  // A copy of the stored key, taken under the lock.
  std::optional<std::string> api_key();
  // True when a key is stored and it is not blank.
  bool has_usable_key();
  // Replaces the stored key (present or absent) with `key`.
  void replace_api_key(std::string key);

 private:
  std::string base_url_;
  Guarded<std::optional<std::string>> api_key_;
  BackendKind kind_;
  std::string referer_;
};

// A variable's value when the environment holds it and it is valid UTF-8.
std::optional<std::string> read_setting(const char* name);

// Builders from one setting's value (nullopt: unset); unset and blank are alike.
SystemPrompt system_prompt_from(std::optional<std::string_view> value);
ModelConfig model_config_from(std::optional<std::string_view> value);
BackendConfig backend_config_from(std::optional<std::string_view> base_url,
                                  std::optional<std::string_view> api_key,
                                  std::optional<std::string_view> referer = std::nullopt);

// Splits at commas, trims each piece, drops empty ones; `active` is the first or the default.
ModelConfig parse_model_list(std::string_view value);

// The built-in system prompt (CR LF line ends).
const std::string& builtin_system_prompt();

// Loaders reading TOVRA_SYSTEM_PROMPT, TOVRA_SUPPORTED_AI_MODELS, TOVRA_API_BASE_URL,
// TOVRA_API_KEY (and TOVRA_HTTP_REFERER).
SystemPrompt load_system_prompt();
ModelConfig load_model_config();
BackendConfig load_backend_config();

}  // namespace tovra::engine
