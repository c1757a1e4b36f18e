// Reading a whole file. Thread-safe.
#pragma once

#include <string>

#include "util/result.h"

namespace tovra {

// The file's bytes, or the operating system's description of the failure (strerror text).
Result<std::string> read_file(const std::string& path);

}  // namespace tovra
