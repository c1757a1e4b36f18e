// Text fixtures of the answer tests.
#pragma once

#include <cstddef>
#include <string>

namespace tovra::engine::test {

// {"x0":0,"x1":0,...} with `members` members and then `tail`.
inline std::string many_members(std::size_t members, const std::string& tail) {
  std::string json = "{";
  for (std::size_t i = 0; i < members; ++i) json += "\"x" + std::to_string(i) + "\":0,";
  return json + tail + "}";
}

}  // namespace tovra::engine::test
