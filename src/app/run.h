// The program's start-up: `.env`, the configuration on its own thread, the GTK host with the
// dispatcher, then the event loop; at its ready point the window "main" (hidden, page loading)
// and the setup step. Fatal failures exit with status 101. Call once, from main().
#pragma once

namespace tovra::app {

// Ends the process with the event loop's exit status, without unwinding: worker threads (the
// key poller, running tasks) may still use the shared objects.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tovra::app
