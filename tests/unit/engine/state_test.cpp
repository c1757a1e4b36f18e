/*
 * Covers the small pieces of state behind a chat run: the JSON text of stream chunks and messages,
 * the token that cancels a running generation, the conversation history, and the lock that guards
 * shared values. The token and history tests replay late arrivals, where a finished run reports
 * back after something newer has taken its place. In both, the caller proves what it belongs to,
 * by its token or its epoch, and a stale proof changes nothing.
 */
#include <gtest/gtest.h>

#include "engine/conversation_history.h"
#include "engine/generation_state.h"
#include "engine/lock_or_abort.h"
#include "engine/stream_chunk.h"

namespace tovra::engine {
namespace {

TEST(StreamChunk, WritesCompactJsonWithDataOnlyWhereItBelongs) {
  struct Case {
    StreamChunk chunk;
    std::string json;
  } cases[] = {
      {.chunk = StreamChunk::done(), .json = R"({"type":"Done"})"},
      {.chunk = StreamChunk::cancelled(), .json = R"({"type":"Cancelled"})"},
      {.chunk = StreamChunk::token("a \"q\"\n\xc3\xa9\x01"),
       .json = R"({"type":"Token","data":"a \"q\"\n)"
               "\xc3\xa9"
               R"(\u0001"})"},
      {.chunk = StreamChunk::thinking("\\"), .json = R"({"type":"ThinkingToken","data":"\\"})"},
      {.chunk = StreamChunk::failure(
           {StreamErrorKind::Other, "Rate limited\nOpenRouter rejected this request."}),
       .json =
           R"({"type":"Error","data":{"kind":"Other","message":"Rate limited\nOpenRouter rejected this request."}})"},
      {.chunk = StreamChunk::failure({StreamErrorKind::NotRunning, "x"}),
       .json = R"({"type":"Error","data":{"kind":"NotRunning","message":"x"}})"},
      {.chunk = StreamChunk::failure({StreamErrorKind::ModelNotFound, "y"}),
       .json = R"({"type":"Error","data":{"kind":"ModelNotFound","message":"y"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(to_json(c.chunk)), c.json);
}

TEST(ModelMessage, WritesImagesOnlyWhenPresent) {
  // Without images the key is left out altogether, not written as null. Empty content is still
  // written.
  EXPECT_EQ(to_json_text(to_json({"user", "hi", std::nullopt})),
            R"({"role":"user","content":"hi"})");
  EXPECT_EQ(to_json_text(to_json({"user", "", std::vector<std::string>{"QQ=="}})),
            R"({"role":"user","content":"","images":["QQ=="]})");
}

TEST(GenerationState, CancelTakesTheTokenOutAndClearIfSparesANewerRun) {
  GenerationState state;
  host::CancellationToken first, second;
  state.set_generation_token(first);
  state.set_generation_token(second);  // replaces without cancelling
  EXPECT_FALSE(first.is_cancelled());
  state.clear_generation_token_if(first);  // a late finish of the first run
  // Returns true because `second` was still stored: the late clear with `first` did not match it.
  // Cancelling through the state shows on the local token, so the two share their flag.
  EXPECT_TRUE(state.cancel_generation_token());
  EXPECT_TRUE(second.is_cancelled());
  EXPECT_FALSE(first.is_cancelled());
  EXPECT_FALSE(state.cancel_generation_token());  // nothing stored: nothing happens
  state.set_generation_token(first);
  // A matching clear removes the token without cancelling it, as the two checks below confirm.
  state.clear_generation_token_if(first);
  EXPECT_FALSE(state.cancel_generation_token());
  EXPECT_FALSE(first.is_cancelled());
}

TEST(ConversationHistory, AppendsOnlyUnderTheEpochItWasCopiedAt) {
  ConversationHistory history;
  const ModelMessage user{"user", "q", std::nullopt}, answer{"assistant", "a", std::nullopt};
  // Messages and epoch come from one call, so the epoch belongs to exactly these messages.
  auto [messages, epoch] = history.snapshot();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(history.append_turn_if_epoch(epoch, user, answer));
  EXPECT_EQ(history.snapshot().first, (std::vector<ModelMessage>{user, answer}));

  const uint64_t before_reset = history.snapshot().second;
  history.reset();
  EXPECT_EQ(history.epoch(), before_reset + 1);
  EXPECT_FALSE(history.append_turn_if_epoch(before_reset, user, answer));
  EXPECT_TRUE(history.snapshot().first.empty());

  const uint64_t before_load = history.epoch();
  history.replace({answer});
  EXPECT_FALSE(history.append_turn_if_epoch(before_load, user, answer));
  // The refused append left both the loaded messages and the epoch as replace set them.
  EXPECT_EQ(history.snapshot(), (std::pair{std::vector<ModelMessage>{answer}, before_load + 1}));
  history.reset();  // an empty context still advances
  history.reset();
  // One replace and two resets make three steps.
  EXPECT_EQ(history.epoch(), before_load + 3);
}

TEST(LockOrAbortDeathTest, PoisonedLockEndsTheProcessWithItsCause) {
  Guarded<int> guarded;
  try {
    auto lock = guarded.lock();
    throw 1;  // leaves the lock by an exception: poisoned
  } catch (int) {
  }
  // The statement runs in a child process, and the text is matched against what the child writes
  // to standard error.
  EXPECT_DEATH(lock_or_abort(guarded, "generation state lock poisoned"),
               "generation state lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tovra::engine
