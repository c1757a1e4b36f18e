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
};

struct Frame {
  Place place;
  std::uint8_t seen = 0;  // bits of the known members already read in this object
};

// One SAX handler for both records: the schema is small enough to walk by hand, and walking it
// avoids building a DOM per line of a long answer.
class RecordReader : public nlohmann::json_sax<Json> {
 public:
  explicit RecordReader(bool ollama) : ollama_(ollama) {}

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
  bool string(string_t& value) override { return scalar(Kind::string, &value); }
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
    Frame& frame = stack_.back();
    Field field = Field::none;
    switch (frame.place) {
      case Place::root:
        if (ollama_)
          field = name == "message" ? Field::message : name == "done" ? Field::done : Field::none;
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

  static std::uint8_t bit(Field field) {
    return static_cast<std::uint8_t>(1u << (static_cast<unsigned>(field) % 8));
  }
  Place top() const { return stack_.back().place; }
  bool push(Place place) {
    stack_.push_back({place});
    return true;
  }
  Field take_pending() { return std::exchange(pending_, Field::none); }
  bool take_field() {
    pending_ = Field::none;
    return true;
  }

  // A value that is neither an object nor an array.
  bool scalar(Kind kind, string_t* text) {
    if (stack_.empty()) return false;  // the record must be an object
    if (top() == Place::skip) return true;
    if (top() == Place::choices) return false;  // a choice must be an object
    const Field field = take_pending();
    if (field == Field::none) return true;
    if (kind == Kind::null) return field != Field::choices && field != Field::done;
    if (kind != Kind::string) return false;
    std::optional<std::string>* target = nullptr;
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
    *target = std::move(*text);
    return true;
  }

  bool ollama_;
  std::vector<Frame> stack_;
  Field pending_ = Field::none;
};

bool read(std::string_view json, RecordReader& reader) {
  return Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::detail::input_format_t::json,
                         true);
}

}  // namespace

std::optional<OpenAIStreamChunk> parse_openai_stream_chunk(std::string_view json) {
  RecordReader reader(false);
  if (!read(json, reader)) return std::nullopt;
  return std::move(reader.openai);
}

std::optional<OllamaChatResponse> parse_ollama_chat_response(std::string_view json) {
  RecordReader reader(true);
  if (!read(json, reader)) return std::nullopt;
  return std::move(reader.ollama);
}

}  // namespace tovra::engine
