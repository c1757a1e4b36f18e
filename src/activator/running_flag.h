// ActivatorRunningFlag: whether the polling thread is (to be) running. Set once by
// start_activator; the polling thread reads it at the start of every pass. Thread-safe.
#pragma once

#include <atomic>

namespace tovra::activator {

struct ActivatorRunningFlag {
  std::atomic<bool> running{false};
};

}  // namespace tovra::activator
