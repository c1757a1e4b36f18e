// The `.env` reader: finds the first `.env` in a directory or its nearest parent that has one and
// puts its entries into the process environment, never over a variable that is already set.
// Every failure (no file, unreadable file, malformed line) is dropped. Not thread-safe: it calls
// setenv, so it runs at start-up before any other thread exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

using DotenvEntries = std::vector<std::pair<std::string, std::string>>;

// The `.env` regular file in `start_dir` or the nearest parent directory holding one.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start_dir);

// The entries of `.env` text in file order. Accepts blank lines, `#` comments (whole lines, and
// after blank space in unquoted values), a leading `export `, single quotes (literal, may span
// lines) and double quotes (escapes \n \r \t \" \\ \$, may span lines). Malformed lines are
// skipped.
DotenvEntries parse_dotenv(std::string_view text);

// One `NAME=value` line (without its line feed) that parse_dotenv reads back as `value`, byte
// for byte: the value stands bare where it can, else in double quotes with its backslashes,
// quotation marks and line breaks escaped. `value` holds no NUL (no entry can carry one).
std::string dotenv_line(std::string_view name, std::string_view value);

// Reads only a regular file (through a link to one): a FIFO or a device named .env is passed
// over rather than read, since it could block start-up for good.
void apply_dotenv(const std::filesystem::path& start_dir);

}  // namespace tovra
