#include "store/record_identity.h"

#include <string>

#include "util/fatal.h"
#include "util/uuid.h"

namespace tovra::store {

namespace {

// Rows stamped with a clock before 1970 cannot be ordered, and a caller holding the Database
// lock must not go on.
[[noreturn]] void stop_for_clock_before_epoch(std::chrono::system_clock::duration before) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(before).count();
  fatal("system clock before Unix epoch",
        "the clock reads " + std::to_string(millis) + " ms before 1970-01-01 00:00:00 UTC");
}

}  // namespace

std::string new_record_id() {
  return new_uuid_v4();
}

std::int64_t millis_since_epoch(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto since_epoch = now.time_since_epoch();
  if (since_epoch < system_clock::duration::zero()) stop_for_clock_before_epoch(-since_epoch);
  auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = duration_cast<nanoseconds>(since_epoch - seconds);
  return static_cast<std::int64_t>(seconds.count()) * 1000 +
         static_cast<std::int64_t>(nanos.count() / 1000000);
}

std::int64_t now_millis() {
  return millis_since_epoch(std::chrono::system_clock::now());
}

}  // namespace tovra::store
