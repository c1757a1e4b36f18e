// Identity and time of stored rows: a fresh version-4 UUID for every inserted row and the wall
// clock in milliseconds since the Unix epoch. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tovra::store {

std::string new_record_id();

// Whole seconds times 1000 plus the sub-second nanoseconds divided by 1000000. A clock before
// 1970 ends the program at once ("system clock before Unix epoch", exit status 101), so that no
// caller goes on with a half-done write under the Database lock.
std::int64_t now_millis();
std::int64_t millis_since_epoch(std::chrono::system_clock::time_point now);

}  // namespace tovra::store
