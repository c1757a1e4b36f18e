// start_required_thread: a thread the program cannot go on without (the runtime's timer and pool
// threads and its task threads, the HTTP worker, the headless host's UI thread). When the system
// refuses one, the process stops as on any fatal error ("failed to spawn thread" and the
// system's reason, exit status 101) instead of ending on an uncaught exception. Thread-safe.
#pragma once

#include <functional>
#include <thread>

namespace tovra {

std::thread start_required_thread(std::function<void()> body);

}  // namespace tovra
