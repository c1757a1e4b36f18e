/*
 * Turns a refused thread start into a fatal stop; the caller must join or detach the returned
 * thread.
 */
#include "util/required_thread.h"

#include <system_error>

#include "util/fatal.h"

namespace tovra {

std::thread start_required_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& failure) {
    fatal("failed to spawn thread", failure.code().message());
  }
}

}  // namespace tovra
