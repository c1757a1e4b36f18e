// Names the calling thread, so that system tools (top -H, /proc) can tell its CPU time apart
// from the rest of the process. Best effort: POSIX drops a name longer than 15 bytes, and the
// Windows back end leaves its threads unnamed.
#pragma once

namespace tovra::platform {

void name_current_thread(const char* name);

}  // namespace tovra::platform
