// Where a path lies relative to a directory, compared by whole components, so that
// "/data/images-old/x" is outside "/data/images". Both are taken as written: callers pass
// canonical paths (no "." or "..", no doubled separators, links resolved); a trailing separator
// on either counts for nothing, and an empty directory contains nothing. Pure; thread-safe.
#pragma once

#include <filesystem>

namespace tovra {

enum class Containment { outside, same, below };

Containment containment(const std::filesystem::path& path, const std::filesystem::path& directory);

}  // namespace tovra
