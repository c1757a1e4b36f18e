#include "engine/answer_records.h"

#include <cstdint>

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

// One SAX handler for both records: the schema is small enough to walk by hand, and walking it
// avoids building a DOM per line of a long answer.
class RecordReader : public nlohmann::json_sax<Json> {
 public:
  // `edges`: the scan of the text being read, when it holds lone surrogates.
  RecordReader(bool ollama, const JsonScan* scan) : ollama_(ollama), scan_(scan) {}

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
  std::vector<Frame> stack_;
  Field pending_ = Field::none;
  std::size_t literal_ = 0;
  std::size_t next_edge_ = 0;
};

bool read(std::string_view json, RecordReader& reader) {
  return Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::detail::input_format_t::json,
                         true);
}

// Reads the record; a text the JSON reader refuses for its lone surrogates alone is read again
// with them as U+FFFD (the rare case, so the common one costs a single pass).
template <class Record>
std::optional<Record> read_record(std::string_view json, bool ollama, Record RecordReader::*take) {
  {
    RecordReader reader(ollama, nullptr);
    if (read(json, reader)) return std::move(reader.*take);
  }
  const JsonScan scan = scan_json(json);
  if (scan.lone_escapes.empty() || scan.depth > kJsonDepthLimit) return std::nullopt;
  std::string mended(json);
  replace_lone_surrogates(mended, scan);
  RecordReader reader(ollama, &scan);
  if (!read(mended, reader)) return std::nullopt;
  return std::move(reader.*take);
}

}  // namespace

std::optional<OpenAIStreamChunk> parse_openai_stream_chunk(std::string_view json) {
  return read_record(json, false, &RecordReader::openai);
}

std::optional<OllamaChatResponse> parse_ollama_chat_response(std::string_view json) {
  return read_record(json, true, &RecordReader::ollama);
}

std::optional<ServiceError> parse_openai_stream_error(std::string_view json) {
  auto parsed = parse_json(json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto error = parsed->find("error");
  if (error == parsed->end() || !error->is_object()) return std::nullopt;
  const auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  ServiceError found{message->get<std::string>(), std::nullopt};
  if (const auto code = error->find("code"); code != error->end() && code->is_number_integer())
    found.code = code->get<std::int64_t>();
  return found;
}

}  // namespace tovra::engine
