/*
 * Runs ask_model against a local HTTP server that sends scripted bytes, then checks what a user
 * would notice: the messages on the channel, the turns kept in the history and whether a
 * generation token is left behind. Each test gives the server a handler, builds a BackendConfig
 * from its address and an EngineState over the fixture's members, and asks one short question. The
 * handler works beside the run, so tests about timing order the two sides with promises or act
 * from inside the channel's callback. Failures of the service arrive as Error messages while
 * ask_model itself still reports success.
 */
#include "engine/ask_model.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/answer_stream.h"
#include "loopback_server.h"

namespace tovra::engine {
namespace {

using test_support::LoopbackServer;
using test_support::send_all;

constexpr std::string_view kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Builds one HTTP chunk: the size in hexadecimal, CRLF, the bytes, CRLF. A piece of 26 bytes
// starts with "1a". The piece must not be empty, because a chunk of size zero is the mark that
// closes the body.
std::string chunk_of(const std::string& piece) {
  // Room for 13 hexadecimal digits beside the CRLF and the closing zero, far more than the pieces
  // used here need.
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return size + piece + "\r\n";
}

// With end false the closing chunk is left out, so the client cannot tell from the bytes that the
// answer is over.
std::string chunked(const std::vector<std::string>& pieces, bool end = true) {
  std::string body(kChunkedHead);
  for (const std::string& piece : pieces) body += chunk_of(piece);
  if (end) body += "0\r\n\r\n";
  return body;
}

// A channel that records each message and what the engine's state looked like when it came.
struct RecordingChannel : host::Channel {
  // Called from inside send, so it runs in the middle of the run, at the moment of that message.
  // Tests use it to look at the state or to cancel at an exact point. It may be left unset.
  std::function<void(const Json&)> on_message;
  std::vector<std::string> messages;
  bool send(const Json& message) override {
    // Recorded before the callback runs, so a message that triggers a cancel still stands ahead of
    // Cancelled in the list.
    messages.push_back(to_json_text(message));
    if (on_message) on_message(message);
    return false;  // as if the page were gone: the run must not care
  }
};

class AskModel : public ::testing::Test {
 protected:
  // The engine works on the fixture's own objects, which is why a test can read history and
  // generation after a run, and why a key set on the backend later counts for an engine built
  // earlier.
  EngineState state(BackendConfig& backend) {
    return {client, generation, history, prompt, models, backend, {}};
  }
  HttpClient client{ProxySettings{}};
  GenerationState generation;
  ConversationHistory history;
  // Appears as the system message at the head of the request, but never in the history.
  SystemPrompt prompt{"S"};
  ModelConfig models{"llama", {"llama"}};
};

// Asks twice on the same engine, first without a key and then with one. The refused question must
// leave neither a request nor a turn behind, or the later checks on both would fail.
TEST_F(AskModel, OllamaKindSendsItsBodyAndReadsRecordLines) {
  std::promise<std::string> request;
  LoopbackServer server([&](int fd, const std::string& text) {
    // A promise can be set only once, so a request from the refused first question would make the
    // second one fail here.
    request.set_value(text);
    // The second record is cut in the middle of the word "message" across two chunks, and the
    // first chunk holds one whole record and the start of the next. Records must be found by line
    // feed, not by chunk.
    send_all(fd, chunked({"{\"message\":{\"thinking\":\"t\",\"content\":\"He\"}}\n{\"mess",
                          "age\":{\"content\":\"llo\"},\"done\":false}\r\n",
                          "{\"message\":{\"content\":\"\"},\"done\":true}\n"}));
  });
  BackendConfig backend(server.url("/"), std::nullopt, BackendKind::Ollama);
  EngineState engine = state(backend);
  RecordingChannel channel;
  // The key test comes first whatever the kind.
  ASSERT_TRUE(ask_model({"q", std::nullopt, std::nullopt, true}, channel, engine));
  EXPECT_EQ(
      channel.messages,
      std::vector<std::string>{
          R"({"type":"Error","data":{"kind":"Other","message":"API key Required. Use /key to Unlock Plenx"}})"});
  backend.replace_api_key("k");
  channel.messages.clear();
  ASSERT_TRUE(ask_model({"q", std::nullopt, std::nullopt, true}, channel, engine));
  EXPECT_EQ(channel.messages,
            (std::vector<std::string>{R"({"type":"ThinkingToken","data":"t"})",
                                      R"({"type":"Token","data":"He"})",
                                      R"({"type":"Token","data":"llo"})", R"({"type":"Done"})"}));
  // Read after the run, when the handler has stored the request, so this does not block.
  const std::string sent = request.get_future().get();
  EXPECT_TRUE(sent.starts_with("POST /api/chat HTTP/1.1\r\n"));
  // The key is required before asking but is not passed on to this kind of backend.
  EXPECT_EQ(sent.find("Authorization"), std::string::npos);
  EXPECT_EQ(sent.find("X-Title"), std::string::npos);
  EXPECT_TRUE(sent.ends_with(
      R"({"model":"llama","messages":[{"role":"system","content":"S"},{"role":"user","content":"q"}],)"
      R"("stream":true,"think":true,"options":{"temperature":1.0,"top_p":0.95,"top_k":64}})"));
  // The stored answer is joined from "He" and "llo". The reasoning "t" went to the channel only.
  EXPECT_EQ(history.snapshot().first,
            (std::vector<ModelMessage>{{"user", "q", std::nullopt},
                                       {"assistant", "Hello", std::nullopt}}));
  // Returns whether there was a token to cancel. False shows that the run removed its own when it
  // ended.
  EXPECT_FALSE(generation.cancel_generation_token());
}

TEST_F(AskModel, OllamaStatusTextNamesTheModel) {
  LoopbackServer server([](int fd, const std::string&) {
    // The body is exactly the five bytes announced. Its text does not show up in the message,
    // which is made from the status and the model name.
    send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!");
  });
  BackendConfig backend(server.url("/"), std::string("k"), BackendKind::Ollama);
  EngineState engine = state(backend);
  RecordingChannel channel;
  ASSERT_TRUE(ask_model({"q", std::nullopt, std::nullopt, false}, channel, engine));
  EXPECT_EQ(
      channel.messages,
      std::vector<std::string>{
          R"({"type":"Error","data":{"kind":"ModelNotFound","message":"Model not found\nRun: ollama pull llama in a terminal."}})"});
  // A question that got no answer text is not kept either, so the history never holds a user
  // message without a reply.
  EXPECT_TRUE(history.snapshot().first.empty());
}

TEST_F(AskModel, FinishesAtTheEndMarkerEvenWhenTheServiceKeepsTheAnswerOpen) {
  LoopbackServer server([](int fd, const std::string&) {
    send_all(fd,
             chunked({"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\ndata: [DONE]\n\n"},
                     false));
    char byte;
    // Blocks until the client closes the connection. A run that waited for the end of the body
    // instead of the marker would hang here.
    while (::recv(fd, &byte, 1, 0) > 0) {  // never ends the body
    }
  });
  BackendConfig backend(server.url("/v1"), std::string("k"), BackendKind::OpenAICompatible);
  EngineState engine = state(backend);
  RecordingChannel channel;
  // Both start at the opposite of what is expected, so the test also fails if Done never comes.
  std::size_t context_at_done = 0;
  bool token_at_done = true;
  channel.on_message = [&](const Json& message) {
    if (message["type"] == "Done") {
      context_at_done = history.snapshot().first.size();
      // Must already be false inside the Done message: the run clears its token before telling the
      // page, otherwise a cancel sent at that point would still find it.
      token_at_done = generation.cancel_generation_token();
    }
  };
  ASSERT_TRUE(ask_model({"q", std::nullopt, std::nullopt, false}, channel, engine));
  EXPECT_EQ(channel.messages,
            (std::vector<std::string>{R"({"type":"Token","data":"A"})", R"({"type":"Done"})"}));
  EXPECT_EQ(context_at_done, 2u);  // a question sent right after Done sees this turn
  EXPECT_FALSE(token_at_done);
}

TEST_F(AskModel, ARunClearsOnlyItsOwnToken) {
  // The two promises fix the order: the request arrives, the newer token replaces the run's token,
  // and only then is the answer sent. They are declared before the server because its handler uses
  // them by reference.
  std::promise<void> asked;
  std::promise<void> release;
  auto released = release.get_future().share();
  LoopbackServer server([&](int fd, const std::string&) {
    asked.set_value();
    released.wait();
    send_all(fd, chunked({"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n"}));
  });
  BackendConfig backend(server.url("/v1"), std::string("k"), BackendKind::OpenAICompatible);
  EngineState engine = state(backend);
  RecordingChannel channel;
  // launch::async forces a second thread. A deferred call would not start before run.get(), and
  // the wait for the request would never end.
  auto run = std::async(std::launch::async, [&] {
    return ask_model({"q", std::nullopt, std::nullopt, false}, channel, engine).ok();
  });
  asked.get_future().wait();
  host::CancellationToken newer;
  generation.set_generation_token(newer);  // a second run started meanwhile
  release.set_value();
  ASSERT_TRUE(run.get());
  // No end marker but answer text: the page still gets Done.
  EXPECT_EQ(channel.messages,
            (std::vector<std::string>{R"({"type":"Token","data":"A"})", R"({"type":"Done"})"}));
  // True means the newer token survived the end of the older run. The next check shows that the
  // stored token and this one share their cancelled state.
  EXPECT_TRUE(generation.cancel_generation_token());
  EXPECT_TRUE(newer.is_cancelled());
}

// How a body that the service sends whole ends, after its pieces.
enum class BodyEnd { complete, cut };

struct Outcome {
  std::vector<std::string> messages;
  std::vector<ModelMessage> context;
};

class AskModelAnswers : public AskModel {
 protected:
  // Runs one question against a scripted answer and returns the messages with the turns it left.
  // Each piece travels as its own chunk, so the pieces also choose where the body is divided.
  Outcome answer(BackendKind kind, const std::vector<std::string>& pieces, BodyEnd end) {
    LoopbackServer server([&](int fd, const std::string&) {
      send_all(fd, std::string(kChunkedHead));
      for (const std::string& piece : pieces) send_all(fd, chunk_of(piece));
      if (end == BodyEnd::complete) send_all(fd, "0\r\n\r\n");
      if (end == BodyEnd::cut) ::shutdown(fd, SHUT_RDWR);
    });
    BackendConfig backend(server.url("/v1"), std::string("k"), kind);
    EngineState engine = state(backend);
    RecordingChannel channel;
    // Several cases run on one fixture. Without the reset the turns of earlier cases would be part
    // of the context compared.
    history.reset();
    EXPECT_TRUE(ask_model({"q", std::nullopt, std::nullopt, false}, channel, engine));
    return {channel.messages, history.snapshot().first};
  }
};

// Takes the whole delta object, so it serves content and reasoning alike. The blank line at the
// end closes the event.
std::string sse(const std::string& delta_json) {
  return "data: {\"choices\":[{\"delta\":" + delta_json + "}]}\n\n";
}

// Goes through the same serializer as RecordingChannel, so the order of members and the escaping
// agree with the recorded text.
std::string token(const std::string& text) {
  return to_json_text(Json{{"type", "Token"}, {"data", text}});
}

std::string failure(const std::string& kind, const std::string& message) {
  return to_json_text(
      Json{{"type", "Error"}, {"data", Json{{"kind", kind}, {"message", message}}}});
}

const std::string kDone = R"({"type":"Done"})";
const std::string kGrin = "\xf0\x9f\x98\x80";  // U+1F600, \ud83d\ude00

// What ends an answer is decided in a fixed order. An end marker gives Done even after an error
// event, a remembered service error comes next and wins over a cut connection, and a plain read
// failure has its own text. Whatever the ending, a turn is appended if answer text arrived, and
// reasoning alone does not count as such.
TEST_F(AskModelAnswers, EndsAsTheServiceEndsAndKeepsWhatArrived) {
  const std::string upstream =
      "data: {\"error\":{\"message\":\"upstream failed\",\"code\":502}}\n\n";
  const std::string part = sse(R"({"content":"part"})");
  struct Case {
    const char* name;
    BackendKind kind;
    std::vector<std::string> pieces;
    BodyEnd end;
    std::vector<std::string> messages;
    std::optional<std::string> appended;  // the answer in the context, if a turn was appended
  } cases[] = {
      {.name = "reasoning only",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {sse(R"({"reasoning":"r"})"), "data: [DONE]\n\n"},
       .end = BodyEnd::complete,
       .messages = {R"({"type":"ThinkingToken","data":"r"})", kDone},
       .appended = std::nullopt},
      {.name = "read failure after answer text",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {part},
       .end = BodyEnd::cut,
       .messages = {token("part"),
                    failure("Other", "Something went wrong\nCould not reach OpenRouter.")},
       .appended = "part"},
      {.name = "error event, then the body ends",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {part, upstream},
       .end = BodyEnd::complete,
       .messages = {token("part"), failure("Other", "Something went wrong\nupstream failed")},
       .appended = "part"},
      {.name = "error event, then the connection is cut",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {part, upstream},
       .end = BodyEnd::cut,
       .messages = {token("part"), failure("Other", "Something went wrong\nupstream failed")},
       .appended = "part"},
      {.name = "error event, then the stream goes on to its end marker",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {part, upstream, sse(R"({"content":"!"})"), "data: [DONE]\n\n"},
       .end = BodyEnd::complete,
       .messages = {token("part"), token("!"), kDone},
       .appended = "part!"},
      {.name = "error event alone, with a status of the table",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {"data: {\"error\":{\"message\":\"slow down\",\"code\":429}}\n"},
       .end = BodyEnd::complete,
       .messages = {failure("Other", "Rate limited\nslow down")},
       .appended = std::nullopt},
      {.name = "Ollama error record",
       .kind = BackendKind::Ollama,
       .pieces = {"{\"message\":{\"content\":\"part\"}}\n{\"error\":\"model crashed\"}\n"},
       .end = BodyEnd::complete,
       .messages = {token("part"), failure("Other", "Something went wrong\nmodel crashed")},
       .appended = "part"},
      {.name = "emoji split between two events",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {sse(R"({"content":"a\ud83d"})"), sse(R"({"content":"\ude00b"})"),
                  "data: [DONE]\n\n"},
       .end = BodyEnd::complete,
       .messages = {token("a"), token(kGrin + "b"), kDone},
       .appended = "a" + kGrin + "b"},
      {.name = "emoji split between two records",
       .kind = BackendKind::Ollama,
       .pieces = {"{\"message\":{\"content\":\"\\ud83d\"}}\n",
                  "{\"message\":{\"content\":\"\\ude00\"}}\n", "{\"done\":true}\n"},
       .end = BodyEnd::complete,
       .messages = {token(kGrin), kDone},
       .appended = kGrin},
      {.name = "a line that never ends",
       .kind = BackendKind::OpenAICompatible,
       .pieces = {std::string(kAnswerLineLimit + 1, 'x')},
       .end = BodyEnd::complete,
       .messages = {failure("Other",
                            "Answer too large\nThe service sent a line longer than 16 MiB.")},
       .appended = std::nullopt},
  };
  for (const auto& c : cases) {
    const Outcome outcome = answer(c.kind, c.pieces, c.end);
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
    // The stored answer is compared as one text: "part" and "!" around an error event must be kept
    // as "part!".
    if (c.appended)
      EXPECT_EQ(outcome.context,
                (std::vector<ModelMessage>{{"user", "q", std::nullopt},
                                           {"assistant", *c.appended, std::nullopt}}))
          << c.name;
    else
      EXPECT_TRUE(outcome.context.empty()) << c.name;
    // Checked for each case, so failed runs have to remove their token just as finished ones do.
    EXPECT_FALSE(generation.cancel_generation_token()) << c.name;
  }
}

// 65 pieces of 1 MiB are offered. The first 64 fill the limit exactly and are sent on, the 65th is
// refused whole. That gives 64 Token messages and one Error, 65 in all, and the end marker behind
// them no longer brings a Done.
TEST_F(AskModelAnswers, AnAnswerPastItsLimitEndsWithAnErrorAndKeepsWhatFitted) {
  const std::string megabyte(1 << 20, 'a');
  std::vector<std::string> pieces(65, sse("{\"content\":\"" + megabyte + "\"}"));
  pieces.push_back("data: [DONE]\n\n");
  const Outcome outcome = answer(BackendKind::OpenAICompatible, pieces, BodyEnd::complete);
  // An ASSERT, because back() on an empty list is undefined. The size check on the context guards
  // its index in the same way.
  ASSERT_EQ(outcome.messages.size(), 65u);
  EXPECT_EQ(outcome.messages.back(),
            failure("Other", "Answer too large\nThe answer passed 64 MiB."));
  ASSERT_EQ(outcome.context.size(), 2u);
  EXPECT_EQ(outcome.context[1].content.size(), std::size_t{64} << 20);
}

// Reasoning has its own, smaller limit. The answer piece gives one message, 16 pieces of reasoning
// fit and give 16 more, and the 17th brings the Error, 18 in all. The content behind it is not
// read.
TEST_F(AskModelAnswers, ReasoningPastItsLimitEndsWithAnErrorAndKeepsTheAnswer) {
  const std::string megabyte(1 << 20, 'r');
  std::vector<std::string> pieces{sse(R"({"content":"a"})")};
  for (int i = 0; i < 17; ++i) pieces.push_back(sse("{\"reasoning\":\"" + megabyte + "\"}"));
  pieces.push_back(sse(R"({"content":"never sent"})"));
  pieces.push_back("data: [DONE]\n\n");
  const Outcome outcome = answer(BackendKind::OpenAICompatible, pieces, BodyEnd::complete);
  ASSERT_EQ(outcome.messages.size(), 18u);
  EXPECT_EQ(outcome.messages.front(), token("a"));
  EXPECT_EQ(outcome.messages.back(),
            failure("Other", "Reasoning too large\nThe reasoning passed 16 MiB."));
  // Passing the reasoning limit costs only the rest of the answer: the "a" that came before is
  // still appended as a turn.
  EXPECT_EQ(outcome.context, (std::vector<ModelMessage>{{"user", "q", std::nullopt},
                                                        {"assistant", "a", std::nullopt}}));
}

TEST_F(AskModel, ACancelDuringAFrameEndsTheRunCancelledEvenWithTheEndMarkerInIt) {
  // The cancel comes while the frame's first line is being handled; its end marker follows in
  // the same read.
  LoopbackServer server([&](int fd, const std::string&) {
    // Sent as one chunk in one call, so the later event and the end marker are already at hand
    // when the first token is handled.
    send_all(fd,
             std::string(kChunkedHead) + chunk_of(sse(R"({"content":"a"})") +
                                                  sse(R"({"content":"b"})") + "data: [DONE]\n\n"));
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
  });
  BackendConfig backend(server.url("/v1"), std::string("k"), BackendKind::OpenAICompatible);
  EngineState engine = state(backend);
  RecordingChannel channel;
  channel.on_message = [&](const Json& message) {
    // Cancels from within the send call of the token. The run must look at its token between two
    // lines of a frame and not just between two reads, or "b" and Done would follow.
    if (message["type"] == "Token") generation.cancel_generation_token();
  };
  ASSERT_TRUE(ask_model({"q", std::nullopt, std::nullopt, false}, channel, engine));
  // The cancelled run still closes with a message of its own, and the check below shows that the
  // text delivered so far is kept as a turn.
  EXPECT_EQ(channel.messages, (std::vector<std::string>{token("a"), R"({"type":"Cancelled"})"}));
  EXPECT_EQ(
      history.snapshot().first,
      (std::vector<ModelMessage>{{"user", "q", std::nullopt}, {"assistant", "a", std::nullopt}}));
}

TEST_F(AskModel, ACancelWinsOverDataAlreadyQueued) {
  // Holds back the second chunk until the first token has been handled in part. The callback can
  // set it only once, which is enough as long as "b" is never delivered.
  std::promise<void> more;
  auto more_sent = more.get_future().share();
  LoopbackServer server([&](int fd, const std::string&) {
    send_all(fd, std::string(kChunkedHead) + chunk_of(sse(R"({"content":"a"})")));
    more_sent.wait();
    send_all(fd, chunk_of(sse(R"({"content":"b"})")));
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
  });
  BackendConfig backend(server.url("/v1"), std::string("k"), BackendKind::OpenAICompatible);
  EngineState engine = state(backend);
  RecordingChannel channel;
  channel.on_message = [&](const Json& message) {
    // Cancelled comes through this callback too and must not set the promise a second time, since
    // that would throw.
    if (message["type"] != "Token") return;
    more.set_value();
    // Give the next bytes time to arrive and wait in the response before the cancel.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    generation.cancel_generation_token();
  };
  ASSERT_TRUE(ask_model({"q", std::nullopt, std::nullopt, false}, channel, engine));
  // "b" was sent before the cancel but must not appear: the token has to be checked before bytes
  // that are already waiting are used.
  EXPECT_EQ(channel.messages, (std::vector<std::string>{token("a"), R"({"type":"Cancelled"})"}));
  EXPECT_EQ(
      history.snapshot().first,
      (std::vector<ModelMessage>{{"user", "q", std::nullopt}, {"assistant", "a", std::nullopt}}));
}

}  // namespace
}  // namespace tovra::engine
