/*
 * Passes the name to pthreads for the calling thread and ignores the result.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace tovra::platform {

void name_current_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace tovra::platform
