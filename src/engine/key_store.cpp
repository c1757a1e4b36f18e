/*
 * Takes a key typed by the user through checking, prefixing, the live configuration and the
 * process environment, and last into the .env file. The order matters: a refused key changes
 * nothing, while a file that cannot be read or written leaves the new key in effect for this run.
 * The text rewriting is kept apart from file access, so it works on plain strings.
 */
#include "engine/key_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "host/identity.h"
#include "util/dotenv.h"
#include "util/file.h"
#include "util/text.h"

namespace tovra::engine {

namespace {

constexpr std::string_view kKeyName = "TOVRA_API_KEY";

// Lines split at line feeds; a carriage return before a line feed goes with the line end; a
// final line feed adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Blanks around the name are ignored, so " TOVRA_API_KEY = x" matches. "#TOVRA_API_KEY=x" does
// not, nor does "export TOVRA_API_KEY=x", where the text before the equals sign is more than the
// name.
bool is_key_line(std::string_view line) {
  const std::string_view content = trim_view(line);
  if (content.starts_with('#')) return false;
  const std::size_t equals = line.find('=');
  return equals != std::string_view::npos && trim_view(line.substr(0, equals)) == kKeyName;
}

// The file's text; nullopt text when its metadata cannot be read (as a rule it does not exist).
Result<std::optional<std::string>> read_env_file(const std::filesystem::path& path) {
  struct stat info;
  // An absent file is no error: the caller starts from empty text and creates one.
  if (::stat(path.c_str(), &info) != 0) return std::optional<std::string>();
  auto read = read_file(path.string());
  if (!read) return error("failed to read .env file: " + read.error());
  std::string text = std::move(read).value();
  // Failing here stops the save before anything is written, so a file in another encoding is left
  // as it was.
  if (!is_valid_utf8(text))
    return error("failed to read .env file: stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

}  // namespace

// Expects trimmed input: "abc" becomes "sk-or-v1-abc", but a leading blank would hide an existing
// prefix and double it.
std::string normalized_key(std::string_view trimmed) {
  if (trimmed.starts_with(kKeyPrefix)) return std::string(trimmed);
  return std::string(kKeyPrefix) + std::string(trimmed);
}

// "A=1\r\nTOVRA_API_KEY=old\r\nB=2" becomes "A=1", the new key line and "B=2", each ended by a
// line feed. Later lines with the same name stay as they are.
std::string rewrite_env_text(std::string_view text, std::string_view key) {
  // `lines` will hold a view of this string, so it must live until the joining is done.
  const std::string key_line = dotenv_line(kKeyName, key);
  std::vector<std::string_view> lines = split_lines(text);
  bool replaced = false;
  for (std::string_view& line : lines) {
    if (is_key_line(line)) {
      line = key_line;
      replaced = true;
      break;
    }
  }
  if (!replaced) lines.push_back(key_line);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  if (joined.empty() || joined.back() != '\n') joined += '\n';
  return joined;
}

// Both checks come before the first change, so a refused key leaves the configuration and the
// environment as they were.
Result<std::string> apply_api_key(BackendConfig& backend, std::string_view api_key) {
  const std::string_view trimmed = trim_view(api_key);
  if (trimmed.empty()) return error("API key is empty. Usage: /key <key-suffix>");
  // Such a key would break the .env line apart, and the environment cannot hold a NUL.
  if (trimmed.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return error("Invalid API key\nThe key must not contain line breaks or NUL characters.");
  std::string key = normalized_key(trimmed);
  backend.replace_api_key(key);
  ::setenv(std::string(kKeyName).c_str(), key.c_str(), 1);
  return key;
}

Result<std::string> write_key_to_env(const std::filesystem::path& dir, std::string_view key) {
  const std::filesystem::path path = dir / ".env";
  auto existing = read_env_file(path);
  if (!existing) return std::move(existing).take_error();
  if (auto written =
          rewrite_user_file(path.string(), rewrite_env_text(existing->value_or(""), key));
      !written)
    return error("failed to write .env file: " + written.error());
  return "OpenRouter API key saved to .env for " + std::string(host::product_name);
}

// `dir` arrives as a result, not a path, so that its failure can be reported after the key is in
// effect.
Result<std::string> store_api_key(BackendConfig& backend, std::string_view api_key,
                                  const Result<std::filesystem::path>& dir) {
  auto key = apply_api_key(backend, api_key);
  if (!key) return key;
  if (!dir) return error(dir.error());
  return write_key_to_env(*dir, *key);
}

Result<std::string> set_openrouter_api_key(BackendConfig& backend, std::string_view api_key) {
  std::error_code failure;
  // The error_code overload reports a deleted or unreadable working directory as a value instead
  // of throwing.
  std::filesystem::path cwd = std::filesystem::current_path(failure);
  if (failure)
    return store_api_key(backend, api_key,
                         error("failed to resolve current directory: " + failure.message()));
  return store_api_key(backend, api_key, cwd);
}

}  // namespace tovra::engine
