// Clock: the monotonic clock and sleeping, as the activator sees them; tests hand in a fake one
// that moves only when told. SystemClock is thread-safe.
#pragma once

#include <chrono>

namespace tovra::activator {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
};

// The time from `earlier` to `later`; zero when `earlier` is in fact the later one.
std::chrono::nanoseconds elapsed_between(Instant earlier, Instant later);

}  // namespace tovra::activator
