#include "activator/activation_worker.h"

#include "activator/focused_selection.h"

namespace tovra::activator {

Result<void> ActivationWorkers::start_worker(bool was_visible) {
  std::uint64_t turn;
  {
    std::lock_guard guard(mutex_);
    turn = next_turn_++;
  }
  auto started = start_thread_(
      [self = shared_from_this(), turn, was_visible] { self->run_worker(turn, was_visible); });
  if (!started) {
    // Nobody will take this turn: give it back so later workers are not left waiting.
    std::lock_guard guard(mutex_);
    --next_turn_;
    return error("failed to spawn thread: " + started.error());
  }
  return success();
}

void ActivationWorkers::run_worker(std::uint64_t turn, bool was_visible) {
  wait_for_turn(turn);
  struct TurnEnd {
    ActivationWorkers& workers;
    ~TurnEnd() { workers.end_turn(); }
  } turn_end{*this};
  try {
    post_toggle_(capture(was_visible));
  } catch (...) {
    // A failed capture or post is dropped; the next worker still gets its turn.
  }
}

overlay::CapturedContext ActivationWorkers::capture(bool was_visible) {
  if (was_visible) return {};
  try {
    return capture_focused_selection(devices_.primary.get(), *devices_.clipboard, *devices_.input,
                                     *devices_.clock);
  } catch (...) {
    return {};  // the overlay opens without a quote
  }
}

void ActivationWorkers::wait_for_turn(std::uint64_t turn) {
  std::unique_lock lock(mutex_);
  turn_changed_.wait(lock, [&] { return serving_ == turn; });
}

void ActivationWorkers::end_turn() {
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  turn_changed_.notify_all();
}

}  // namespace tovra::activator
