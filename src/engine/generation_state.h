// GenerationState: the cancellation token of the answer being generated, or none. The token is
// swapped, taken or released under the lock; cancelling happens while the lock is held.
// Thread-safe. A poisoned lock is fatal (the process aborts).
#pragma once

#include <optional>

#include "host/cancellation.h"
#include "util/guarded.h"

namespace tovra::engine {

class GenerationState {
 public:
  // Stores `token`; a token stored before is released without being cancelled.
  void set_generation_token(host::CancellationToken token);
  // Releases the stored token only when it is `token` (a run clears its own token, never a
  // newer run's).
  void clear_generation_token_if(const host::CancellationToken& token);
  // Takes the stored token out and cancels it; nothing happens when none is stored. True when
  // a token was stored.
  bool cancel_generation_token();

 private:
  Guarded<std::optional<host::CancellationToken>> token_;
};

}  // namespace tovra::engine
