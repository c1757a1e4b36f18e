#include "engine/answer_records.h"

#include <cstdint>
#include <type_traits>

#include "util/json.h"

namespace tovra::engine {

namespace {

// Where a value or key is read.
enum class Place : std::uint8_t { skip, root, choices, choice, delta, message };

// The field the next value belongs to.
enum class Field : std::uint8_t {
  none,  // an unknown member or an element of an ignored container
  choices,
  delta,
  content,
  reasoning,
  reasoning_content,
  thinking,
  message,
  done,
  error,
};

struct Frame {
  Place place;
  std::uint16_t seen = 0;  // bits of the known members already read in this object
};

// Asks the caller's interrupt once every few thousand events of one reading.
class Pace {
 public:
  explicit Pace(const ReadInterrupt& interrupted) : interrupted_(interrupted) {}
  bool go_on() {
    if (!interrupted_ || ++events_ % kEventsPerAsk != 0) return true;
    stopped_ = interrupted_();
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  static constexpr std::size_t kEventsPerAsk = 4096;
  const ReadInterrupt& interrupted_;
  std::size_t events_ = 0;
  bool stopped_ = false;
};

// One SAX handler for both records: the schema is small enough to walk by hand, and walking it
// avoids building a DOM per line of a long answer.
class RecordReader : public nlohmann::json_sax<Json> {
 public:
  // `edges`: the scan of the text being read, when it holds lone surrogates.
  RecordReader(bool ollama, const JsonScan* scan, const ReadInterrupt& interrupted)
      : ollama_(ollama), scan_(scan), pace_(interrupted) {}
  bool interrupted() const { return pace_.stopped(); }

  OpenAIStreamChunk openai;
  OllamaChatResponse ollama;

  bool null() override { return scalar(Kind::null, nullptr); }
  bool boolean(bool value) override {
    if (pending_ == Field::done && top() == Place::root) {
      ollama.done = value;
      return take_field();
    }
    return scalar(Kind::other, nullptr);
  }
  bool number_integer(number_integer_t) override { return scalar(Kind::other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::other, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(Kind::other, nullptr);
  }
  bool string(string_t& value) override {
    const SurrogateEdges edges = literal_edges();
    return scalar(Kind::string, &value, edges);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (!pace_.go_on()) return false;
    if (stack_.empty()) return push(Place::root);
    if (top() == Place::skip) return push(Place::skip);
    if (top() == Place::choices) {
      openai.choices.emplace_back();
      return push(Place::choice);
    }
    switch (take_pending()) {
      case Field::none:
        return push(Place::skip);
      case Field::delta:
        openai.choices.back().delta.emplace();
        return push(Place::delta);
      case Field::message:
        ollama.message.emplace();
        return push(Place::message);
      default:
        return false;
    }
  }
  bool end_object() override {
    const Frame frame = stack_.back();
    stack_.pop_back();
    // "choices" is the one required member.
    if (frame.place == Place::root && !ollama_ && !(frame.seen & bit(Field::choices))) return false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!pace_.go_on()) return false;
    if (stack_.empty()) return false;
    if (top() == Place::skip) return push(Place::skip);
    if (top() == Place::choices) return false;  // a choice is an object
    switch (take_pending()) {
      case Field::none:
        return push(Place::skip);
      case Field::choices:
        return push(Place::choices);
      default:
        return false;
    }
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool key(string_t& name) override {
    if (!pace_.go_on()) return false;
    (void)literal_edges();
    Frame& frame = stack_.back();
    Field field = Field::none;
    switch (frame.place) {
      case Place::root:
        if (ollama_)
          field = name == "message" ? Field::message
                  : name == "done"  ? Field::done
                  : name == "error" ? Field::error
                                    : Field::none;
        else
          field = name == "choices" ? Field::choices : Field::none;
        break;
      case Place::choice:
        field = name == "delta" ? Field::delta : Field::none;
        break;
      case Place::delta:
        field = name == "content"             ? Field::content
                : name == "reasoning"         ? Field::reasoning
                : name == "reasoning_content" ? Field::reasoning_content
                                              : Field::none;
        break;
      case Place::message:
        field = name == "content"    ? Field::content
                : name == "thinking" ? Field::thinking
                                     : Field::none;
        break;
      default:
        break;
    }
    if (field != Field::none) {
      if (frame.seen & bit(field)) return false;  // the same member twice
      frame.seen |= bit(field);
    }
    pending_ = field;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { null, string, other };

  static std::uint16_t bit(Field field) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(field));
  }
  Place top() const { return stack_.back().place; }
  bool push(Place place) {
    if (stack_.size() >= kJsonDepthLimit) return false;
    stack_.push_back({place});
    return true;
  }
  // The halves at the ends of the next string literal (member names count too).
  SurrogateEdges literal_edges() {
    const std::size_t literal = literal_++;
    if (!scan_) return {};
    while (next_edge_ < scan_->edges.size() && scan_->edges[next_edge_].first < literal)
      ++next_edge_;
    if (next_edge_ < scan_->edges.size() && scan_->edges[next_edge_].first == literal)
      return scan_->edges[next_edge_].second;
    return {};
  }
  Field take_pending() { return std::exchange(pending_, Field::none); }
  bool take_field() {
    pending_ = Field::none;
    return true;
  }

  // A value that is neither an object nor an array.
  bool scalar(Kind kind, string_t* text, SurrogateEdges edges = {}) {
    if (!pace_.go_on()) return false;
    if (stack_.empty()) return false;  // the record must be an object
    if (top() == Place::skip) return true;
    if (top() == Place::choices) return false;  // a choice must be an object
    const Field field = take_pending();
    if (field == Field::none) return true;
    if (kind == Kind::null) return field != Field::choices && field != Field::done;
    if (kind != Kind::string) return false;
    if (field == Field::error) {
      ollama.error = std::move(*text);
      return true;
    }
    std::optional<TextMember>* target = nullptr;
    if (top() == Place::delta) {
      OpenAIDelta& delta = *openai.choices.back().delta;
      target = field == Field::content     ? &delta.content
               : field == Field::reasoning ? &delta.reasoning
                                           : &delta.reasoning_content;
    } else if (top() == Place::message) {
      OllamaChatResponseMessage& message = *ollama.message;
      target = field == Field::content ? &message.content : &message.thinking;
    } else {
      return false;  // a string where an object, array or boolean belongs
    }
    *target = TextMember{std::move(*text), edges};
    return true;
  }

  bool ollama_;
  const JsonScan* scan_;
  Pace pace_;
  std::vector<Frame> stack_;
  Field pending_ = Field::none;
  std::size_t literal_ = 0;
  std::size_t next_edge_ = 0;
};

// The error object of an OpenAI-compatible line, read like the records above without building
// the object: only the root's "error" member and the "message" and "code" inside it are looked
// at.
class ErrorReader : public nlohmann::json_sax<Json> {
 public:
  ErrorReader(const JsonScan*, const ReadInterrupt& interrupted) : pace_(interrupted) {}
  bool interrupted() const { return pace_.stopped(); }

  std::optional<ServiceError> found() const {
    if (!error_ || !error_->message) return std::nullopt;
    return ServiceError{*error_->message, error_->code};
  }

  bool null() override { return scalar(nullptr, nullptr); }
  bool boolean(bool) override { return scalar(nullptr, nullptr); }
  bool number_integer(number_integer_t value) override {
    const std::int64_t code = value;
    return scalar(nullptr, &code);
  }
  bool number_unsigned(number_unsigned_t value) override {
    const auto code = static_cast<std::int64_t>(value);
    return scalar(nullptr, &code);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr, nullptr); }
  bool string(string_t& value) override { return scalar(&value, nullptr); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    const bool error_object = depth_ == 1 && slot_ == Slot::error;
    if (!open()) return false;
    if (error_object) {
      error_.emplace();
      error_open_ = true;
    }
    return true;
  }
  bool start_array(std::size_t) override { return depth_ > 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (!pace_.go_on()) return false;
    slot_ = Slot::other;
    if (depth_ == 1 && name == "error")
      slot_ = Slot::error;
    else if (depth_ == 2 && error_open_ && name == "message")
      slot_ = Slot::message;
    else if (depth_ == 2 && error_open_ && name == "code")
      slot_ = Slot::code;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Slot : std::uint8_t { other, error, message, code };
  struct Parts {
    std::optional<std::string> message;
    std::optional<std::int64_t> code;
  };

  // The value of the member just named is `text` or `code` (both null: of another kind). A
  // repeated member counts by its last value.
  void take_value(std::string* text, const std::int64_t* code) {
    if (depth_ == 1 && slot_ == Slot::error) error_.reset();  // set again when it is an object
    if (depth_ == 2 && error_open_ && slot_ == Slot::message)
      error_->message = text ? std::optional(std::move(*text)) : std::nullopt;
    if (depth_ == 2 && error_open_ && slot_ == Slot::code)
      error_->code = code ? std::optional(*code) : std::nullopt;
    slot_ = Slot::other;
  }
  bool scalar(std::string* text, const std::int64_t* code) {
    if (!pace_.go_on() || depth_ == 0) return false;  // the line must be an object
    take_value(text, code);
    return true;
  }
  bool open() {
    if (!pace_.go_on() || depth_ >= kJsonDepthLimit) return false;
    take_value(nullptr, nullptr);
    ++depth_;
    return true;
  }
  bool close() {
    if (--depth_ == 1) error_open_ = false;
    return true;
  }

  Pace pace_;
  std::size_t depth_ = 0;
  Slot slot_ = Slot::other;
  bool error_open_ = false;  // the open object at depth 2 is the root's "error"
  std::optional<Parts> error_;
};

template <class Reader>
bool read(std::string_view json, Reader& reader) {
  return Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::detail::input_format_t::json,
                         true);
}

// Reads the text with the reader `make` builds and gives what `take` takes from it. A text the
// JSON reader refuses for its lone surrogates alone is read again with them as U+FFFD (the rare
// case, so the common one costs a single pass).
template <class Make, class Take>
auto read_record(std::string_view json, Make make, Take take)
    -> std::invoke_result_t<Take, std::invoke_result_t<Make, const JsonScan*>&> {
  {
    auto reader = make(static_cast<const JsonScan*>(nullptr));
    if (read(json, reader)) return take(reader);
    if (reader.interrupted()) return std::nullopt;
  }
  const JsonScan scan = scan_json(json);
  if (scan.lone_escapes.empty() || scan.depth > kJsonDepthLimit) return std::nullopt;
  std::string mended(json);
  replace_lone_surrogates(mended, scan);
  auto reader = make(&scan);
  if (!read(mended, reader)) return std::nullopt;
  return take(reader);
}

}  // namespace

std::optional<OpenAIStreamChunk> parse_openai_stream_chunk(std::string_view json,
                                                           const ReadInterrupt& interrupted) {
  return read_record(
      json, [&](const JsonScan* scan) { return RecordReader(false, scan, interrupted); },
      [](RecordReader& reader) { return std::optional(std::move(reader.openai)); });
}

std::optional<OllamaChatResponse> parse_ollama_chat_response(std::string_view json,
                                                             const ReadInterrupt& interrupted) {
  return read_record(
      json, [&](const JsonScan* scan) { return RecordReader(true, scan, interrupted); },
      [](RecordReader& reader) { return std::optional(std::move(reader.ollama)); });
}

std::optional<ServiceError> parse_openai_stream_error(std::string_view json,
                                                      const ReadInterrupt& interrupted) {
  return read_record(
      json, [&](const JsonScan* scan) { return ErrorReader(scan, interrupted); },
      [](ErrorReader& reader) { return reader.found(); });
}

}  // namespace tovra::engine
