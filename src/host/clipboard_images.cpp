/*
 * Turns clipboard or drop content into a bounded list of encoded images and then into JSON for the
 * page. A file list passes through files_of_uri_list, which keeps local paths, and
 * clipboard_images then loads them through image_file. Both an image held directly and one read
 * from a file get their type from their bytes, not from a declared type or a file name. Input that
 * does not fit is skipped without an error.
 */
#include "host/clipboard_images.h"

#include <algorithm>
#include <cctype>

#include "host/embedded_assets.h"
#include "util/base64.h"
#include "util/file.h"

namespace tovra::host {

namespace {

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // The casts matter because tolower is undefined for a negative char other than EOF.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The path of a "file:" URI on this machine, or none.
std::optional<std::filesystem::path> local_file(std::string_view uri) {
  if (!starts_with_ignoring_case(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // Decoded only after the host is split off, so an escaped slash cannot move that split. A
  // malformed escape or a NUL drops the whole URI.
  std::optional<std::string> path = percent_decode_strict(rest);
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

std::optional<ClipboardImage> image_file(const std::filesystem::path& file) {
  std::error_code failure;
  const std::filesystem::file_status status = std::filesystem::status(file, failure);
  if (failure || !std::filesystem::is_regular_file(status)) return std::nullopt;
  // Asked before reading so that an oversized file is not loaded; the size is tested again on the
  // bytes, since the file may have grown meanwhile.
  const std::uintmax_t size = std::filesystem::file_size(file, failure);
  if (failure || size > clipboard_image_byte_limit) return std::nullopt;
  // Opened again without waiting and kept only as a regular file: the check above may be stale.
  Result<std::string> bytes = read_file(file.string());
  if (!bytes || bytes->size() > clipboard_image_byte_limit) return std::nullopt;
  std::optional<std::string> type = image_type_of(*bytes);
  if (!type) return std::nullopt;
  return ClipboardImage{std::move(*type), std::move(*bytes)};
}

}  // namespace

const std::vector<std::string>& direct_image_targets() {
  static const std::vector<std::string> targets = {"image/png", "image/jpeg", "image/gif",
                                                   "image/webp"};
  return targets;
}

std::optional<std::string> preferred_image_target(const std::vector<std::string>& offered) {
  for (const std::string& target : direct_image_targets())
    if (std::find(offered.begin(), offered.end(), target) != offered.end()) return target;
  return std::nullopt;
}

std::optional<std::string> image_type_of(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // A RIFF header has a four-byte size after its tag, so the form name starts at offset 8. The
  // length test comes first because substr throws when the offset is past the end.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  return std::nullopt;
}

std::vector<std::filesystem::path> files_of_uri_list(std::string_view text) {
  std::vector<std::filesystem::path> files;
  bool first = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim_line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Only the very first line can be the operation word, even if that line is blank. Lines are
    // trimmed first, so a CRLF list works too.
    const bool operation = first && (line == "copy" || line == "cut");
    first = false;
    if (operation || line.empty() || line.starts_with('#')) continue;
    if (std::optional<std::filesystem::path> file = local_file(line)) files.push_back(*file);
  }
  return files;
}

std::vector<ClipboardImage> clipboard_images(const ClipboardContent& content) {
  std::vector<ClipboardImage> images;
  if (content.image) {
    // The type found in the bytes replaces the one the content came with; an image of no known
    // format or over the limit is dropped.
    std::optional<std::string> type = image_type_of(content.image->bytes);
    if (type && content.image->bytes.size() <= clipboard_image_byte_limit)
      images.push_back({std::move(*type), content.image->bytes});
    // Returned even when the image was refused: the file list counts only when the content has no
    // image at all.
    return images;
  }
  for (const std::filesystem::path& file : content.files) {
    // Counts accepted images, not files tried, so a text file early in the list does not use up a
    // place.
    if (images.size() >= clipboard_image_count_limit) break;
    if (std::optional<ClipboardImage> image = image_file(file)) images.push_back(std::move(*image));
  }
  return images;
}

Json clipboard_images_json(const std::vector<ClipboardImage>& images) {
  // Starts as an explicit array so that no images gives [] and not null.
  Json list = Json::array();
  for (const ClipboardImage& image : images)
    list.push_back({{"type", image.type}, {"data", base64_encode(image.bytes)}});
  return list;
}

}  // namespace tovra::host
