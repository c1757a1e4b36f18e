#include "host/asset_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "host/embedded_assets.h"
#include "util/path_containment.h"

namespace tovra::host {

namespace fs = std::filesystem;

namespace {

class OpenFile {
 public:
  explicit OpenFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool has_parent_component(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool inside_scope(const fs::path& path, const std::vector<fs::path>& scope) {
  return std::any_of(scope.begin(), scope.end(), [&](const fs::path& dir) {
    std::error_code failure;
    fs::path canonical_dir = fs::weakly_canonical(dir, failure);
    return !failure && containment(path, canonical_dir) == Containment::below;
  });
}

// Where the open file really is: the kernel's own name for it, every link resolved.
std::optional<fs::path> real_path_of(const OpenFile& file) {
  std::error_code failure;
  fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(file.fd()), failure);
  if (failure || !real.is_absolute()) return std::nullopt;
  return real;
}

std::optional<std::string> read_whole(const OpenFile& file, size_t size_hint) {
  std::string bytes;
  bytes.reserve(size_hint);
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(file.fd(), buffer, sizeof buffer);
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(count));
  }
}

}  // namespace

AssetRequest read_asset_request(std::string_view request_path, const std::vector<fs::path>& scope) {
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  std::optional<std::string> decoded = percent_decode_strict(request_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return {};
  // ".." would be applied to names before links are resolved; no stored path needs it.
  const fs::path requested(*decoded);
  if (has_parent_component(requested)) return {};

  // A first decision on the names, so that nothing outside the scope is ever opened.
  std::error_code failure;
  fs::path resolved = fs::weakly_canonical(requested, failure);
  if (failure || !inside_scope(resolved, scope)) return {};

  // The decision that counts is on the file that was opened, and it is what gets read.
  OpenFile file(resolved);
  if (!file.is_open()) return {AssetAccess::missing, {}, {}};
  std::optional<fs::path> real = real_path_of(file);
  if (!real || !inside_scope(*real, scope)) return {};
  struct stat metadata {};
  if (::fstat(file.fd(), &metadata) != 0 || !S_ISREG(metadata.st_mode))
    return {AssetAccess::missing, {}, {}};
  std::optional<std::string> bytes = read_whole(file, static_cast<size_t>(metadata.st_size));
  if (!bytes) return {AssetAccess::missing, {}, {}};
  return {AssetAccess::allowed, std::move(*real), std::move(*bytes)};
}

}  // namespace tovra::host
