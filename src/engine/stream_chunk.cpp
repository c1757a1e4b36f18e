/*
 * Turns one piece of a streamed reply into JSON and sends it over the host channel. The type
 * decides which fields of the chunk are read, so text set on a finished or cancelled chunk does
 * not reach the page.
 */
#include "engine/stream_chunk.h"

namespace tovra::engine {

namespace {

const char* type_name(StreamChunk::Type type) {
  switch (type) {
    case StreamChunk::Type::Token:
      return "Token";
    case StreamChunk::Type::ThinkingToken:
      return "ThinkingToken";
    case StreamChunk::Type::Done:
      return "Done";
    case StreamChunk::Type::Cancelled:
      return "Cancelled";
    case StreamChunk::Type::Error:
      return "Error";
  }
  // Reached by a value outside the enumerators. The switch has no default, so compilers can warn
  // when a new type lacks a name.
  return "Error";
}

const char* kind_name(StreamErrorKind kind) {
  switch (kind) {
    case StreamErrorKind::NotRunning:
      return "NotRunning";
    case StreamErrorKind::ModelNotFound:
      return "ModelNotFound";
    case StreamErrorKind::Other:
      return "Other";
  }
  return "Other";
}

}  // namespace

// A token gives {"type":"Token","data":"Hi"}; an error puts an object with `kind` and `message`
// under "data"; Done and Cancelled have no "data" at all.
Json to_json(const StreamChunk& chunk) {
  Json json = Json::object();
  json["type"] = type_name(chunk.type);
  switch (chunk.type) {
    case StreamChunk::Type::Token:
    case StreamChunk::Type::ThinkingToken:
      json["data"] = chunk.text;
      break;
    case StreamChunk::Type::Error: {
      Json data = Json::object();
      data["kind"] = kind_name(chunk.error.kind);
      data["message"] = chunk.error.message;
      json["data"] = std::move(data);
      break;
    }
    case StreamChunk::Type::Done:
    case StreamChunk::Type::Cancelled:
      break;
  }
  return json;
}

void send_chunk(host::Channel& channel, const StreamChunk& chunk) {
  // Delivery failures are dropped: the run goes on as if the page had the chunk.
  (void)channel.send(to_json(chunk));
}

}  // namespace tovra::engine
