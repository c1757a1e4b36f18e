// The asset protocol's scope: a request path `/<percent-encoded absolute path>` is unescaped
// once; a path with a ".." component is refused outright. The file is then opened, and the
// decision is made on what was opened: the real path of the open file (every link resolved),
// compared by whole path components with the canonical scope directories, and its type. The
// bytes served are read from that same open file, so nothing can be swapped in between.
// Filesystem calls only; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {

enum class AssetAccess { allowed, forbidden, missing };

struct AssetRequest {
  AssetAccess access = AssetAccess::forbidden;
  std::filesystem::path file;  // the real path; set when allowed
  std::string bytes;           // the file's contents; set when allowed
};

// Allowed: a regular file at any depth below one of `scope`, read whole; missing: inside but no
// regular file there (or it cannot be read); forbidden: anything else, a malformed or relative
// path and any ".." included.
AssetRequest read_asset_request(std::string_view request_path,
                                const std::vector<std::filesystem::path>& scope);

}  // namespace tovra::host
