#include "engine/generation_state.h"

#include "engine/lock_or_abort.h"

namespace tovra::engine {

namespace {
constexpr std::string_view kWhat = "generation state lock poisoned";
}

void GenerationState::set_generation_token(host::CancellationToken token) {
  auto slot = lock_or_abort(token_, kWhat);
  *slot = std::move(token);
}

void GenerationState::clear_generation_token() {
  auto slot = lock_or_abort(token_, kWhat);
  slot->reset();
}

void GenerationState::clear_generation_token_if(const host::CancellationToken& token) {
  auto slot = lock_or_abort(token_, kWhat);
  if (*slot && slot->value().same_as(token)) slot->reset();
}

void GenerationState::cancel_generation_token() {
  auto slot = lock_or_abort(token_, kWhat);
  if (!*slot) return;
  host::CancellationToken taken = std::move(**slot);
  slot->reset();
  taken.cancel();
}

std::optional<host::CancellationToken> GenerationState::current_token() {
  auto slot = lock_or_abort(token_, kWhat);
  return *slot;
}

}  // namespace tovra::engine
