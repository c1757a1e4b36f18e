/*
 * Runs the configuration builder on a thread with an explicitly sized stack and waits for it to
 * end. A Job on the caller's stack carries the builder in and a context or a failure text out.
 * Joining before the Job is read lets both threads use it without a lock.
 */
#include "host/gtk/configuration_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "util/fatal.h"

namespace tovra::host::gtk {

namespace {

struct Job {
  const std::function<ApplicationContext()>* build;
  std::optional<ApplicationContext> context;
  std::string failure;
};

// An exception leaving a thread's start function would terminate the process, so it becomes text
// here; the context then stays empty, which the caller tests.
void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->context = (*job->build)();
  } catch (const std::exception& failure) {
    job->failure = failure.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

struct ThreadAttributes {
  pthread_attr_t value;
  int status = pthread_attr_init(&value);
  ~ThreadAttributes() {
    if (status == 0) pthread_attr_destroy(&value);
  }
};

}  // namespace

ApplicationContext build_configuration_or_exit(const std::function<ApplicationContext()>& build) {
  Job job{&build, std::nullopt, {}};
  ThreadAttributes attributes;
  // Each step runs only after a 0, so status keeps the first error. Pthread calls return the error
  // number and do not set errno.
  int status = attributes.status;
  if (status == 0) status = pthread_attr_setstacksize(&attributes.value, configuration_stack_size);
  pthread_t thread{};
  if (status == 0) status = pthread_create(&thread, &attributes.value, run_job, &job);
  if (status != 0) fatal("unable to create thread with 8MiB stack", std::strerror(status));
  pthread_join(thread, nullptr);
  if (!job.context)
    fatal("the generated application configuration failed during its creation", job.failure);
  return std::move(*job.context);
}

}  // namespace tovra::host::gtk
