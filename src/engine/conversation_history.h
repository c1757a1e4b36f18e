// ConversationHistory: the conversation context sent with every chat request (never the system
// prompt) and an epoch counter advanced by every reset or reload, so that a request started
// before one never writes its turn into the context that replaced the old one. Thread-safe. The
// epoch is compared under the messages lock; a poisoned lock is fatal (the process aborts), but
// for try_replace.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/guarded.h"
#include "util/json.h"
#include "util/result.h"

namespace tovra::engine {

// One message of the context, and the Ollama request's message record on the wire.
struct ModelMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
  // Standard padded Base64 of each image file, no "data:" prefix; absent when none.
  std::optional<std::vector<std::string>> images;

  bool operator==(const ModelMessage&) const = default;
};

// {"role","content"} then "images" only when the message carries images.
Json to_json(const ModelMessage& message);

class ConversationHistory {
 public:
  uint64_t epoch() const { return epoch_.load(); }
  // Increments the epoch by one and returns the new value.
  uint64_t advance_epoch() { return epoch_.fetch_add(1) + 1; }

  // Advances the epoch, then replaces the messages under the lock.
  void replace(std::vector<ModelMessage> messages);
  // As replace, but a poisoned lock is answered with its text instead of ending the process;
  // the epoch has advanced and the messages stay as they were (load_conversation).
  Result<void> try_replace(std::vector<ModelMessage> messages);
  // Advances the epoch, then empties the messages under the lock (reset_conversation).
  void reset();

  // Copies the messages and reads the epoch in one locked section.
  std::pair<std::vector<ModelMessage>, uint64_t> snapshot() const;
  // Appends the turn only when the epoch still equals `epoch`, compared under the lock.
  bool append_turn_if_epoch(uint64_t epoch, ModelMessage user, ModelMessage assistant);

 private:
  std::atomic<uint64_t> epoch_{0};
  mutable Guarded<std::vector<ModelMessage>> messages_;
};

}  // namespace tovra::engine
