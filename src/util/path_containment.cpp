/*
 * Splits both paths into components and tests whether the directory's are a prefix of the path's.
 * The file system is not consulted.
 */
#include "util/path_containment.h"

#include <algorithm>
#include <vector>

namespace tovra {

namespace {

// The components, without the empty last one that a trailing separator gives.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts(path.begin(), path.end());
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

}  // namespace

Containment containment(const std::filesystem::path& path, const std::filesystem::path& directory) {
  const auto inner = components(path);
  const auto outer = components(directory);
  // The length test must precede std::equal, which would read past the end of a shorter inner.
  if (outer.empty() || inner.size() < outer.size() ||
      !std::equal(outer.begin(), outer.end(), inner.begin()))
    return Containment::outside;
  // With the prefix matched, length decides: "/data/images/x" has four components against three
  // for "/data/images", so it is below.
  return inner.size() == outer.size() ? Containment::same : Containment::below;
}

}  // namespace tovra
