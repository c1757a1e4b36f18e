/*
 * Loads `.env` entries into the process environment, and writes single entries in the same syntax.
 * apply_dotenv chains the steps: find_dotenv climbs to a file, read_file loads it, parse_dotenv
 * splits it into pairs and setenv stores them. DotenvParser works with one cursor, pos_, which its
 * read methods advance and entries() puts back after a failed entry. dotenv_line mirrors the
 * parser's rules for bare and double-quoted values, so a change to one side needs the same change
 * on the other.
 */
#include "util/dotenv.h"

#include <cstdlib>
#include <system_error>

#include "util/file.h"

namespace tovra {

namespace {

// The line feed is left out because it ends an entry. '\r' counts as blank, so CRLF line ends do
// not get into unquoted values.
bool is_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '.';
}

// Reads `.env` text one entry at a time; a malformed entry is skipped to the end of its line.
class DotenvParser {
 public:
  explicit DotenvParser(std::string_view text) : text_(text) {}

  DotenvEntries entries() {
    DotenvEntries result;
    while (pos_ < text_.size()) {
      size_t line_start = pos_;
      auto entry = entry_at_line();
      if (entry) {
        result.push_back(std::move(*entry));
      } else {
        // A quoted value may have carried pos_ over several lines before it failed. Going back
        // means that only the first line is dropped: after `A='x`, a next line `B=1'y` is still
        // read as an entry of its own.
        pos_ = line_start;
      }
      // Passes over a trailing comment and the line feed. It moves at least one character on from
      // line_start, so the loop ends.
      skip_rest_of_line();
    }
    return result;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Must not be called at the end of the text; callers test at_end() or at_line_end() first.
  char peek() const { return text_[pos_]; }
  void skip_blanks() {
    while (!at_end() && is_blank_char(peek())) ++pos_;
  }
  void skip_rest_of_line() {
    while (!at_end() && peek() != '\n') ++pos_;
    if (!at_end()) ++pos_;
  }
  bool at_line_end() const { return at_end() || peek() == '\n'; }
  // Null for a blank line, a comment or a malformed entry; leaves pos_ on the entry's last line.
  std::optional<std::pair<std::string, std::string>> entry_at_line() {
    skip_blanks();
    if (at_line_end() || peek() == '#') return std::nullopt;
    // The word is a prefix only when a blank follows, so `export=1` and `exports=1` define
    // variables with those names.
    if (text_.substr(pos_, 6) == "export" && pos_ + 6 < text_.size() &&
        is_blank_char(text_[pos_ + 6])) {
      pos_ += 6;
      skip_blanks();
    }
    auto name = read_name();
    if (!name) return std::nullopt;
    skip_blanks();
    if (at_end() || peek() != '=') return std::nullopt;
    ++pos_;
    skip_blanks();
    auto value = read_value();
    // setenv takes C strings and would cut the value at a NUL.
    if (!value || value->find('\0') != std::string::npos) return std::nullopt;
    return std::pair{std::move(*name), std::move(*value)};
  }

  std::optional<std::string> read_name() {
    if (at_end() || !is_name_start(peek())) return std::nullopt;
    size_t start = pos_;
    while (!at_end() && is_name_char(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> read_value() {
    // `NAME=` is a valid entry with an empty value, not a malformed one.
    if (at_line_end()) return std::string();
    std::optional<std::string> value;
    if (peek() == '\'') {
      value = read_single_quoted();
    } else if (peek() == '"') {
      value = read_double_quoted();
    } else {
      return read_unquoted();
    }
    if (!value) return std::nullopt;
    // After a closing quote only blanks or a comment may follow.
    skip_blanks();
    // Text such as `'a'b` makes the entry malformed.
    if (!at_line_end() && peek() != '#') return std::nullopt;
    return value;
  }

  std::optional<std::string> read_single_quoted() {
    // Searches the whole remaining text, which lets the value span lines. There are no escapes, so
    // the value cannot contain a single quote.
    size_t close = text_.find('\'', pos_ + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string value(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    return value;
  }

  std::optional<std::string> read_double_quoted() {
    std::string value;
    for (++pos_; !at_end(); ++pos_) {
      char c = peek();
      if (c == '"') {
        ++pos_;
        return value;
      }
      if (c != '\\' || pos_ + 1 >= text_.size()) {
        value.push_back(c);
        continue;
      }
      // Steps onto the escaped character, and the loop's increment then steps past it, so an
      // escaped quotation mark is never taken for the closing one.
      char escaped = text_[++pos_];
      switch (escaped) {
        case 'n':
          value.push_back('\n');
          break;
        case 'r':
          value.push_back('\r');
          break;
        case 't':
          value.push_back('\t');
          break;
        case '"':
        case '\\':
        case '$':
          value.push_back(escaped);
          break;
        // An unknown escape keeps its backslash: `\d` stays `\d`.
        default:
          value.push_back('\\');
          value.push_back(escaped);
      }
    }
    return std::nullopt;  // no closing quote
  }

  std::string read_unquoted() {
    size_t start = pos_;
    while (!at_line_end()) {
      // `a #b` gives "a", while `a#b` stays whole, and so does a value that begins with '#'.
      if (peek() == '#' && pos_ > start && is_blank_char(text_[pos_ - 1])) break;
      ++pos_;
    }
    std::string_view value = text_.substr(start, pos_ - start);
    while (!value.empty() && is_blank_char(value.back())) value.remove_suffix(1);
    return std::string(value);
  }

  // A view, so the text must outlive the parser.
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start_dir) {
  std::error_code failure;
  // Made absolute so that the climb can go above a relative start such as "src", whose own parent
  // path is empty.
  std::filesystem::path dir = std::filesystem::absolute(start_dir, failure);
  if (failure) return std::nullopt;
  for (;;) {
    std::filesystem::path candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, failure)) return candidate;
    std::filesystem::path parent = dir.parent_path();
    // The root directory is its own parent, which ends the climb.
    if (parent == dir || parent.empty()) return std::nullopt;
    dir = std::move(parent);
  }
}

DotenvEntries parse_dotenv(std::string_view text) {
  return DotenvParser(text).entries();
}

std::string dotenv_line(std::string_view name, std::string_view value) {
  // What the unquoted reading would change: blanks at either end are dropped, a leading quote
  // opens a quoted value, a line break ends the line, a blank then "#" starts a comment.
  bool bare = value.find_first_of("\n\r") == std::string_view::npos &&
              (value.empty() || (!is_blank_char(value.front()) && !is_blank_char(value.back()) &&
                                 value.front() != '"' && value.front() != '\''));
  // Starts at 1 because the parser keeps a '#' at the very start of a value.
  for (std::size_t at = 1; bare && at < value.size(); ++at)
    bare = !(value[at] == '#' && is_blank_char(value[at - 1]));
  // The name is copied unchecked, so it must be one that read_name accepts if the line is to be
  // read back.
  std::string line(name);
  line += '=';
  if (bare) return line += value;
  line += '"';
  for (char c : value) {
    switch (c) {
      case '\\':
      case '"':
        line += '\\';
        line += c;
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      // `$` and tabs go in as they are, since the double-quoted reading returns them unchanged.
      default:
        line += c;
    }
  }
  return line += '"';
}

void apply_dotenv(const std::filesystem::path& start_dir) {
  auto path = find_dotenv(start_dir);
  if (!path) return;
  auto text = read_file(path->string());
  if (!text) return;
  // Because nothing is overwritten, the first of two entries with the same name wins.
  for (const auto& [name, value] : parse_dotenv(*text))
    ::setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
}

}  // namespace tovra
