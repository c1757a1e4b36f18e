/*
 * Backs the activator's time source with the steady clock and clamps reversed intervals to zero,
 * so callers get no negative duration.
 */
#include "activator/clock.h"

#include <thread>

namespace tovra::activator {

Instant SystemClock::now() {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep_for(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::chrono::nanoseconds elapsed_between(Instant earlier, Instant later) {
  if (later <= earlier) return std::chrono::nanoseconds::zero();
  return later - earlier;
}

}  // namespace tovra::activator
