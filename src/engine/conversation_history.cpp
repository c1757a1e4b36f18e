/*
 * Keeps the message list behind a lock, next to an atomic epoch that tells an old request from a
 * current one. Replacing advances the epoch before it takes the lock, so an append carrying the
 * earlier epoch either lands first and is overwritten, or is refused.
 */
#include "engine/conversation_history.h"

#include "engine/lock_or_abort.h"

namespace tovra::engine {

namespace {
constexpr std::string_view kWhat = "conversation history lock poisoned";
}

Json to_json(const ModelMessage& message) {
  Json json = Json::object();
  json["role"] = message.role;
  json["content"] = message.content;
  // Tests presence, not size: a present but empty list is still written as an empty array.
  if (message.images) json["images"] = *message.images;
  return json;
}

void ConversationHistory::replace(std::vector<ModelMessage> messages) {
  advance_epoch();
  auto list = lock_or_abort(messages_, kWhat);
  *list = std::move(messages);
}

Result<void> ConversationHistory::try_replace(std::vector<ModelMessage> messages) {
  advance_epoch();
  auto list = messages_.lock();
  if (!list) return std::move(list).take_error();
  **list = std::move(messages);
  return success();
}

void ConversationHistory::reset() {
  replace({});
}

std::pair<std::vector<ModelMessage>, uint64_t> ConversationHistory::snapshot() const {
  auto list = lock_or_abort(messages_, kWhat);
  return {*list, epoch_.load()};
}

bool ConversationHistory::append_turn_if_epoch(uint64_t epoch, ModelMessage user,
                                               ModelMessage assistant) {
  auto list = lock_or_abort(messages_, kWhat);
  if (epoch_.load() != epoch) return false;
  // Both halves go in under one lock, so a snapshot cannot hold the question without its answer.
  list->push_back(std::move(user));
  list->push_back(std::move(assistant));
  return true;
}

}  // namespace tovra::engine
