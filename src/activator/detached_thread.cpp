/*
 * Runs a callable on a detached std::thread and turns the std::system_error of a refused thread
 * into a failed Result.
 */
#include "activator/detached_thread.h"

#include <system_error>
#include <thread>

namespace tovra::activator {

Result<void> start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& failure) {
    return error(failure.code().message());
  }
  return success();
}

}  // namespace tovra::activator
