// The asset protocol's scope: a request path `/<percent-encoded absolute path>` is unescaped
// once and canonicalised (symlinks resolved, "." and ".." removed) before it is compared, by
// whole path components, with the canonical scope directories. Pure filesystem queries; safe
// from any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tovra::host {

enum class AssetAccess { allowed, forbidden, missing };

struct AssetRequest {
  AssetAccess access = AssetAccess::forbidden;
  std::filesystem::path file;  // canonical; set when allowed
};

// Allowed: a regular file at any depth below one of `scope`; missing: inside but no regular
// file there; forbidden: anything else, a malformed or relative path included.
AssetRequest resolve_asset_request(std::string_view request_path,
                                   const std::vector<std::filesystem::path>& scope);

// True when `path` lies strictly below `directory` (both canonical).
bool is_below(const std::filesystem::path& path, const std::filesystem::path& directory);

}  // namespace tovra::host
