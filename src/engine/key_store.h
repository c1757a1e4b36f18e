// The /key store: puts a new service key into effect (BackendConfig, the process environment)
// and writes it into the working directory's .env, keeping every other line and the way the
// user arranged the file (see rewrite_user_file). Runs on the UI thread. Only a regular .env (or
// a link to one) is read or written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/settings.h"
#include "util/result.h"

namespace tovra::engine {

// The provider's key prefix, compared byte for byte.
inline constexpr std::string_view kKeyPrefix = "sk-or-v1-";

// The trimmed key with the prefix in front where it is missing.
std::string normalized_key(std::string_view trimmed);

// The .env text with the first TOVRA_API_KEY line replaced by (or else followed by) the key's
// line, written so that the start-up reader gives the key back byte for byte; LF line ends,
// always ending in a line feed.
std::string rewrite_env_text(std::string_view text, std::string_view key);

// Steps that put the key into effect: trims, refuses an empty key or one holding a line break
// or NUL, adds the prefix, replaces the stored key and sets TOVRA_API_KEY. Returns the key.
Result<std::string> apply_api_key(BackendConfig& backend, std::string_view api_key);
// Rewrites `<dir>/.env` with the key's line; resolves with "OpenRouter API key saved to .env
// for " and the product name.
Result<std::string> write_key_to_env(const std::filesystem::path& dir, std::string_view key);

// Puts the key into effect, then rewrites `<dir>/.env`; resolves as write_key_to_env does. A
// `dir` that could not be resolved fails after the key took effect.
Result<std::string> store_api_key(BackendConfig& backend, std::string_view api_key,
                                  const Result<std::filesystem::path>& dir);
// The same in the current working directory.
Result<std::string> set_openrouter_api_key(BackendConfig& backend, std::string_view api_key);

}  // namespace tovra::engine
