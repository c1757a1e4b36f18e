// Locks for the engine's own state, where a poisoned lock ends the process: the state it
// guards can no longer be trusted and no caller could recover. Thread-safe.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "util/guarded.h"

namespace tovra::engine {

[[noreturn]] inline void abort_on_poisoned(std::string_view what, std::string_view cause) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(cause.size()), cause.data());
  std::abort();
}

template <class T>
typename Guarded<T>::Lock lock_or_abort(Guarded<T>& guarded, std::string_view what) {
  auto lock = guarded.lock();
  if (!lock) abort_on_poisoned(what, lock.error());
  return std::move(lock).value();
}

}  // namespace tovra::engine
