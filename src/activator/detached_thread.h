// Starting the activator's threads: detached, unnamed, the platform's default stack. The seam
// lets tests see what happens when the system refuses a thread. Thread-safe.
#pragma once

#include <functional>

#include "util/result.h"

namespace tovra::activator {

// Starts `body` on a thread of its own that nobody joins; fails with the system's description
// of why no thread could be made.
using ThreadStarter = std::function<Result<void>(std::function<void()> body)>;

Result<void> start_detached_thread(std::function<void()> body);

}  // namespace tovra::activator
