/*
 * Holds at most one cancellation token in a locked slot, which a run fills at its start and which
 * is emptied by that run or by a cancel.
 */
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

void GenerationState::clear_generation_token_if(const host::CancellationToken& token) {
  auto slot = lock_or_abort(token_, kWhat);
  // If a newer run has stored its token meanwhile, same_as fails and that token stays cancellable.
  if (*slot && slot->value().same_as(token)) slot->reset();
}

bool GenerationState::cancel_generation_token() {
  auto slot = lock_or_abort(token_, kWhat);
  if (!*slot) return false;
  host::CancellationToken taken = std::move(**slot);
  // Moving out of the optional leaves it engaged with a moved-from token, so it must be emptied
  // explicitly.
  slot->reset();
  taken.cancel();
  return true;
}

}  // namespace tovra::engine
