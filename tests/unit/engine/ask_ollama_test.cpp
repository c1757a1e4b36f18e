/*
 * Runs ask_ollama against a scripted loopback server and compares what comes out on both sides:
 * the messages the channel gets, the request the server gets, and the history and generation token
 * left behind. The fixture owns the client, history and other state, and state() ties them to the
 * backend that each test builds from its server's URL. A run that fails reports it as an Error
 * message on the channel, while ask_ollama itself still returns a true result.
 */
#include "engine/ask_ollama.h"

#include <gtest/gtest.h>

#include <future>

#include "loopback_server.h"

namespace tovra::engine {
namespace {

using test_support::LoopbackServer;
using test_support::send_all;

// Each piece goes out as one chunk with its size in hex, so a 26-byte piece is headed 1a. Pieces
// must not be empty, because a zero size is the mark that ends the body. With end false that mark
// is left off and the client sees a body still in progress.
std::string chunked(const std::vector<std::string>& pieces, bool end = true) {
  std::string body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const std::string& piece : pieces) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    body += size + piece + "\r\n";
  }
  if (end) body += "0\r\n\r\n";
  return body;
}

// A channel that records each message and what the engine's state looked like when it came.
struct RecordingChannel : host::Channel {
  std::function<void(const Json&)> on_message;
  std::vector<std::string> messages;
  bool send(const Json& message) override {
    messages.push_back(to_json_text(message));
    if (on_message) on_message(message);
    return false;  // as if the page were gone: the run must not care
  }
};

class AskOllama : public ::testing::Test {
 protected:
  // The backend has to live as long as the returned state: a key replaced on it later is seen by
  // the next run through that state.
  EngineState state(BackendConfig& backend) {
    return {client, generation, history, prompt, models, backend};
  }
  HttpClient client{ProxySettings{}};
  GenerationState generation;
  ConversationHistory history;
  SystemPrompt prompt{"S"};
  ModelConfig models{"llama", {"llama"}};
};

TEST_F(AskOllama, OllamaKindSendsItsBodyAndReadsRecordLines) {
  // A promise can be set only once, so a request sent by the run without a key would make the
  // later one throw here.
  std::promise<std::string> request;
  LoopbackServer server([&](int fd, const std::string& text) {
    request.set_value(text);
    // The second record is split inside the word message, across two chunks, and ends in CRLF, so
    // lines have to be joined across chunks before parsing. The last record has empty content and
    // yields Done but no Token.
    send_all(fd, chunked({"{\"message\":{\"thinking\":\"t\",\"content\":\"He\"}}\n{\"mess",
                          "age\":{\"content\":\"llo\"},\"done\":false}\r\n",
                          "{\"message\":{\"content\":\"\"},\"done\":true}\n"}));
  });
  BackendConfig backend(server.url("/"), std::nullopt, BackendKind::Ollama);
  EngineState engine = state(backend);
  RecordingChannel channel;
  // The key test comes first whatever the kind.
  ASSERT_TRUE(ask_ollama({"q", std::nullopt, std::nullopt, true}, channel, engine));
  EXPECT_EQ(
      channel.messages,
      std::vector<std::string>{
          R"({"type":"Error","data":{"kind":"Other","message":"API key Required. Use /key to Unlock Plenx"}})"});
  backend.replace_api_key("k");
  channel.messages.clear();
  ASSERT_TRUE(ask_ollama({"q", std::nullopt, std::nullopt, true}, channel, engine));
  EXPECT_EQ(channel.messages,
            (std::vector<std::string>{R"({"type":"ThinkingToken","data":"t"})",
                                      R"({"type":"Token","data":"He"})",
                                      R"({"type":"Token","data":"llo"})", R"({"type":"Done"})"}));
  const std::string sent = request.get_future().get();
  EXPECT_TRUE(sent.starts_with("POST /api/chat HTTP/1.1\r\n"));
  EXPECT_EQ(sent.find("Authorization"), std::string::npos);
  EXPECT_EQ(sent.find("X-Title"), std::string::npos);
  // Only one user message is present, so the run refused for want of a key left nothing in the
  // history.
  EXPECT_TRUE(sent.ends_with(
      R"({"model":"llama","messages":[{"role":"system","content":"S"},{"role":"user","content":"q"}],)"
      R"("stream":true,"think":true,"options":{"temperature":1.0,"top_p":0.95,"top_k":64}})"));
  // The stored answer is the tokens joined, He and llo, without the thinking text.
  EXPECT_EQ(history.snapshot().first,
            (std::vector<ModelMessage>{{"user", "q", std::nullopt},
                                       {"assistant", "Hello", std::nullopt}}));
  EXPECT_FALSE(generation.current_token());
}

TEST_F(AskOllama, OllamaStatusTextNamesTheModel) {
  LoopbackServer server([](int fd, const std::string&) {
    send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!");
  });
  BackendConfig backend(server.url("/"), std::string("k"), BackendKind::Ollama);
  EngineState engine = state(backend);
  RecordingChannel channel;
  ASSERT_TRUE(ask_ollama({"q", std::nullopt, std::nullopt, false}, channel, engine));
  EXPECT_EQ(
      channel.messages,
      std::vector<std::string>{
          R"({"type":"Error","data":{"kind":"ModelNotFound","message":"Model not found\nRun: ollama pull llama in a terminal."}})"});
  EXPECT_TRUE(history.snapshot().first.empty());
}

TEST_F(AskOllama, FinishesAtTheEndMarkerEvenWhenTheServiceKeepsTheAnswerOpen) {
  LoopbackServer server([](int fd, const std::string&) {
    send_all(fd,
             chunked({"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\ndata: [DONE]\n\n"},
                     false));
    // Keeps the connection open until the client closes it; a run that waited for the body's end
    // would hang here.
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {  // never ends the body
    }
  });
  BackendConfig backend(server.url("/v1"), std::string("k"), BackendKind::OpenAICompatible);
  EngineState engine = state(backend);
  RecordingChannel channel;
  // Both start at the value the test would reject, so a Done that never comes cannot pass.
  std::size_t context_at_done = 0;
  bool token_at_done = true;
  channel.on_message = [&](const Json& message) {
    if (message["type"] == "Done") {
      context_at_done = history.snapshot().first.size();
      token_at_done = generation.current_token().has_value();
    }
  };
  ASSERT_TRUE(ask_ollama({"q", std::nullopt, std::nullopt, false}, channel, engine));
  EXPECT_EQ(channel.messages,
            (std::vector<std::string>{R"({"type":"Token","data":"A"})", R"({"type":"Done"})"}));
  EXPECT_EQ(context_at_done, 2u);  // a question sent right after Done sees this turn
  EXPECT_FALSE(token_at_done);
}

TEST_F(AskOllama, ARunClearsOnlyItsOwnToken) {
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
  auto run = std::async(std::launch::async, [&] {
    return ask_ollama({"q", std::nullopt, std::nullopt, false}, channel, engine).ok();
  });
  // The request has reached the server and the answer is held back, so the swap below falls in the
  // middle of the run.
  asked.get_future().wait();
  host::CancellationToken newer;
  generation.set_generation_token(newer);  // a second run started meanwhile
  release.set_value();
  ASSERT_TRUE(run.get());
  // No end marker but answer text: the page still gets Done.
  EXPECT_EQ(channel.messages,
            (std::vector<std::string>{R"({"type":"Token","data":"A"})", R"({"type":"Done"})"}));
  ASSERT_TRUE(generation.current_token());
  EXPECT_TRUE(generation.current_token()->same_as(newer));
}

}  // namespace
}  // namespace tovra::engine
