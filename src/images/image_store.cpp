#include "images/image_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "images/image_decoder.h"
#include "images/image_transform.h"
#include "images/jpeg_encoder.h"
#include "images/path_text.h"
#include "util/base64.h"
#include "util/path_containment.h"
#include "util/uuid.h"

namespace tovra::images {

namespace fs = std::filesystem;

namespace {

std::string system_message(int code) {
  return std::generic_category().message(code);
}

Error step_failed(std::string_view step, std::string_view description) {
  return error(image_error_message(step, description));
}

// Closes the descriptor and removes the unfinished file unless the write was committed.
class PartialFile {
 public:
  explicit PartialFile(fs::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  bool opened() const { return fd_ >= 0; }

  // 0, or the errno of the failed write.
  int write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  // 0, or the errno of the failed rename.
  int commit_as(const fs::path& final_path) {
    if (::rename(path_.c_str(), final_path.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

// The file appears under its name only once complete, so a failure leaves no partial image. It
// is written beside the images directory, not in it: a sweep running meanwhile would take the
// unfinished file for an orphan.
Result<void> write_image_file(const fs::path& app_data_dir, const fs::path& path,
                              std::string_view bytes) {
  fs::path partial = app_data_dir / ("." + path.filename().string() + ".part");
  PartialFile file(partial);
  if (!file.opened()) return step_failed("failed to write image file", system_message(errno));
  if (int code = file.write_all(bytes))
    return step_failed("failed to write image file", system_message(code));
  if (int code = file.commit_as(path))
    return step_failed("failed to write image file", system_message(code));
  return success();
}

bool in_base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Why the strict decoder refused `text`, in the terms of the first fault found.
std::string base64_fault(std::string_view text) {
  size_t padding_at = text.find('=');
  std::string_view body = text.substr(0, padding_at);
  for (size_t i = 0; i < body.size(); ++i) {
    if (!in_base64_alphabet(body[i])) {
      return "invalid byte " + std::to_string(static_cast<unsigned char>(body[i])) + " at offset " +
             std::to_string(i);
    }
  }
  if (text.size() % 4 != 0) return "invalid length " + std::to_string(text.size());
  if (padding_at != std::string_view::npos &&
      (text.size() - padding_at > 2 || text.find_first_not_of('=', padding_at) != text.npos))
    return "invalid padding at offset " + std::to_string(padding_at);
  return "invalid last symbol: its bits beyond the data are not zero";
}

}  // namespace

fs::path images_dir(const fs::path& app_data_dir) {
  return app_data_dir / "images";
}

std::string image_error_message(std::string_view step, std::string_view error) {
  std::string text(step);
  text += ": ";
  text += error;
  return text;
}

Result<std::string> save_image(const fs::path& app_data_dir, std::string_view bytes,
                               DecodeBudget& budget) {
  auto decoded = decode_image(bytes, budget);
  if (!decoded) return step_failed("failed to decode image", decoded.error());
  // The reservation in `decoded` outlives every image made from it (locals end in reverse):
  // the fitted image reads the decoded pixels lazily, while it is encoded.
  auto fitted = fit_image(decoded->image.get());
  if (!fitted) return step_failed("failed to encode JPEG", fitted.error());
  decoded->image.reset();

  fs::path directory = images_dir(app_data_dir);
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return step_failed("failed to create image directory", ec.message());
  fs::path path = directory / (new_uuid_v4() + ".jpg");

  auto rgb = to_rgb8(fitted->get());
  if (!rgb) return step_failed("failed to encode JPEG", rgb.error());
  auto jpeg = encode_jpeg(rgb->get());
  if (!jpeg) return step_failed("failed to encode JPEG", jpeg.error());
  TOVRA_TRY(write_image_file(app_data_dir, path, *jpeg));

  auto text = strict_path_text(path);
  if (!text) return error("image path contains non-UTF-8 characters");
  return std::move(*text);
}

Result<std::string> save_image(const fs::path& app_data_dir, std::string_view bytes) {
  DecodeBudget alone;
  return save_image(app_data_dir, bytes, alone);
}

Result<std::string> decode_and_save_image(const fs::path& app_data_dir, std::string_view base64,
                                          DecodeBudget& budget) {
  auto bytes = base64_decode(base64);
  if (!bytes) {
    return error("failed to decode base64: " + base64_fault(base64));
  }
  return save_image(app_data_dir, *bytes, budget);
}

Result<std::string> decode_and_save_image(const fs::path& app_data_dir, std::string_view base64) {
  DecodeBudget alone;
  return decode_and_save_image(app_data_dir, base64, alone);
}

Result<void> remove_image(const fs::path& app_data_dir, std::string_view path_text) {
  fs::path path(path_text);
  struct stat metadata {};
  if (path_text.find('\0') != std::string_view::npos || ::stat(path.c_str(), &metadata) != 0)
    return success();  // already gone

  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) return step_failed("failed to resolve image path", ec.message());
  fs::path root = fs::canonical(images_dir(app_data_dir), ec);
  if (ec) return step_failed("failed to resolve images root", ec.message());
  // The entry that unlink removes must lie inside too, not only what it points to: a link
  // elsewhere that points into the images directory is not an image.
  fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  fs::path entry = fs::canonical(parent, ec) / path.filename();
  if (ec) return step_failed("failed to resolve image path", ec.message());
  if (containment(target, root) == Containment::outside ||
      containment(entry, root) == Containment::outside)
    return error("path is outside the images directory");

  if (::unlink(path.c_str()) != 0)
    return step_failed("failed to remove image", system_message(errno));
  return success();
}

}  // namespace tovra::images
