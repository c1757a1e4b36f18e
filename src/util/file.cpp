#include "util/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tovra {

namespace {

constexpr std::string_view kNotRegular = "not a regular file";
constexpr int kLinkHops = 40;  // as the kernel's own limit for a path

Error os_error(int code) {
  return error(std::strerror(code));
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the failure (a failed close can mean lost data).
  Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return os_error(errno);
    return success();
  }

 private:
  int fd_;
};

// Opens without blocking (a FIFO would wait for a writer) and keeps the descriptor only for a
// regular file, so what is read or written is what was checked. `open_failure` is the open's
// errno when it failed, else 0.
Result<FileDescriptor> open_regular(const std::string& path, int access, struct stat& info,
                                    int& open_failure) {
  FileDescriptor file(::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  open_failure = file.valid() ? 0 : errno;
  if (!file.valid()) return os_error(open_failure);
  if (::fstat(file.get(), &info) != 0) return os_error(errno);
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return error(std::string(kNotRegular));
  return file;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return os_error(errno);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return success();
}

// The path a chain of symbolic links ends at (the path itself when it is no link); the end
// need not exist.
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code failure;
    std::filesystem::path target = std::filesystem::read_symlink(path, failure);
    if (failure) return error(failure.message());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return os_error(ELOOP);
}

// Writes `bytes` into a new temporary file beside `path` with `mode`, and renames it over
// `path`. Fails with the temporary file's creation failure as `creating`.
Result<void> replace_through_rename(const std::filesystem::path& path, std::string_view bytes,
                                    mode_t mode, int& creating) {
  std::string temporary = path.string() + ".tmp-XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));  // created 0600
  creating = file.valid() ? 0 : errno;
  if (!file.valid()) return os_error(creating);
  Result<void> written = ::fchmod(file.get(), mode) == 0 ? write_all(file.get(), bytes)
                                                         : Result<void>(os_error(errno));
  if (written && ::fsync(file.get()) != 0) written = os_error(errno);
  if (written) written = file.close();
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = os_error(errno);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Result<void> rewrite_in_place(FileDescriptor file, std::string_view bytes) {
  if (::ftruncate(file.get(), 0) != 0) return os_error(errno);
  TOVRA_TRY(write_all(file.get(), bytes));
  if (::fsync(file.get()) != 0) return os_error(errno);
  return file.close();
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  struct stat info;
  int open_failure = 0;
  auto file = open_regular(path, O_RDONLY, info, open_failure);
  if (!file) return std::move(file).take_error();
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t count = ::read(file->get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return os_error(errno);
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

Result<void> rewrite_user_file(const std::string& path, std::string_view bytes) {
  auto target = follow_links(path);
  if (!target) return std::move(target).take_error();
  struct stat info;
  int open_failure = 0;
  auto existing = open_regular(target->string(), O_WRONLY, info, open_failure);
  int creating = 0;
  if (!existing && open_failure == ENOENT)
    return replace_through_rename(*target, bytes, 0600, creating);
  if (!existing) return std::move(existing).take_error();
  auto replaced = replace_through_rename(*target, bytes, info.st_mode & 07777, creating);
  if (creating == EACCES || creating == EPERM || creating == EROFS)
    return rewrite_in_place(std::move(existing).value(), bytes);
  return replaced;
}

}  // namespace tovra
