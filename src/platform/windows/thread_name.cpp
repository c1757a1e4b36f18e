#include "platform/thread_name.h"

namespace tovra::platform {

// The names serve Linux tools (top -H, /proc); Windows threads stay unnamed.
void name_current_thread(const char*) {}

}  // namespace tovra::platform
