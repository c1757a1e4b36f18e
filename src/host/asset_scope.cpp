#include "host/asset_scope.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "host/embedded_assets.h"

namespace tovra::host {

bool is_below(const std::filesystem::path& path, const std::filesystem::path& directory) {
  auto [dir_end, path_it] =
      std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  // A trailing separator of `directory` shows up as one empty last component.
  if (dir_end != directory.end() && !(std::next(dir_end) == directory.end() && dir_end->empty()))
    return false;
  return path_it != path.end() && !path_it->empty();
}

AssetRequest resolve_asset_request(std::string_view request_path,
                                   const std::vector<std::filesystem::path>& scope) {
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  std::optional<std::string> decoded = percent_decode_strict(request_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return {};

  std::error_code failure;
  std::filesystem::path target = std::filesystem::weakly_canonical(*decoded, failure);
  if (failure) return {};
  bool inside = std::any_of(scope.begin(), scope.end(), [&](const std::filesystem::path& dir) {
    std::error_code dir_failure;
    std::filesystem::path canonical_dir = std::filesystem::weakly_canonical(dir, dir_failure);
    return !dir_failure && is_below(target, canonical_dir);
  });
  if (!inside) return {};
  if (!std::filesystem::is_regular_file(target, failure)) return {AssetAccess::missing, {}};
  return {AssetAccess::allowed, target};
}

}  // namespace tovra::host
