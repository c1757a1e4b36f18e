// Identity and time of stored rows: a fresh version-4 UUID for every inserted row and the wall
// clock in milliseconds since the Unix epoch. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tovra::store {

std::string new_record_id();

// Whole seconds times 1000 plus the sub-second nanoseconds divided by 1000000. A clock before
// 1970 is fatal: it throws, which poisons any lock the caller holds, and nothing catches it.
std::int64_t now_millis();
std::int64_t millis_since_epoch(std::chrono::system_clock::time_point now);

}  // namespace tovra::store
