// StreamChunk: one message on a chat request's channel, and its compact JSON form
// ({"type":...} then "data" for Token, ThinkingToken and Error). Pure values; thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"
#include "util/json.h"

namespace tovra::engine {

enum class StreamErrorKind : std::uint8_t { NotRunning, ModelNotFound, Other };

struct StreamError {
  StreamErrorKind kind = StreamErrorKind::Other;
  std::string message;
  bool operator==(const StreamError&) const = default;
};

struct StreamChunk {
  enum class Type : std::uint8_t { Token, ThinkingToken, Done, Cancelled, Error };
  Type type = Type::Done;
  std::string text;   // Token, ThinkingToken
  StreamError error;  // Error

  static StreamChunk token(std::string text) { return {Type::Token, std::move(text), {}}; }
  static StreamChunk thinking(std::string text) {
    return {Type::ThinkingToken, std::move(text), {}};
  }
  static StreamChunk done() { return {Type::Done, {}, {}}; }
  static StreamChunk cancelled() { return {Type::Cancelled, {}, {}}; }
  static StreamChunk failure(StreamError error) { return {Type::Error, {}, std::move(error)}; }
};

Json to_json(const StreamChunk& chunk);
// Sends the chunk; a chunk the channel cannot deliver is dropped.
void send_chunk(host::Channel& channel, const StreamChunk& chunk);

}  // namespace tovra::engine
