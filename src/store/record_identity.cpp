#include "store/record_identity.h"

#include <stdexcept>

#include "util/uuid.h"

namespace tovra::store {

std::string new_record_id() {
  return new_uuid_v4();
}

std::int64_t millis_since_epoch(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto since_epoch = now.time_since_epoch();
  if (since_epoch < system_clock::duration::zero())
    throw std::runtime_error("system clock before Unix epoch");
  auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = duration_cast<nanoseconds>(since_epoch - seconds);
  return static_cast<std::int64_t>(seconds.count()) * 1000 +
         static_cast<std::int64_t>(nanos.count() / 1000000);
}

std::int64_t now_millis() {
  return millis_since_epoch(std::chrono::system_clock::now());
}

}  // namespace tovra::store
