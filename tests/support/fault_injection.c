/* Preloaded into a process under test (LD_PRELOAD) to make the system fail where a test machine
 * never does. Each fault is off unless its variable is set:
 *   TOVRA_FAULT_CLOCK_BEFORE_1970_MS=N  the real-time clock reads N ms before 1970-01-01
 *   TOVRA_FAULT_THREADS_ALLOWED=N       pthread_create refuses (EAGAIN) every thread after the
 *                                       first N
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

static long long variable(const char* name) {
  const char* text = getenv(name);
  return text && *text ? atoll(text) : -1;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
  static int (*real)(clockid_t, struct timespec*);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "clock_gettime");
  const long long before = variable("TOVRA_FAULT_CLOCK_BEFORE_1970_MS");
  if (clock != CLOCK_REALTIME || before < 0) return real(clock, now);
  now->tv_sec = -(before / 1000) - 1;
  now->tv_nsec = (1000 - before % 1000) % 1000 * 1000000L;
  if (now->tv_nsec == 0) now->tv_sec += 1;
  return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                   void* argument) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static atomic_llong started;
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "pthread_create");
  const long long allowed = variable("TOVRA_FAULT_THREADS_ALLOWED");
  if (allowed >= 0 && atomic_fetch_add(&started, 1) >= allowed) return EAGAIN;
  return real(thread, attributes, body, argument);
}
