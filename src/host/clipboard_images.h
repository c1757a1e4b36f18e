// The images a paste finds on the system clipboard, for a page whose web view delivers its paste
// event without them (WebKitGTK hands over neither an image the clipboard holds nor the files of
// a copied file list). The page asks with the host built-in `plugin:clipboard|read_images` and
// attaches what it gets as it attaches any pasted image. Here: the choice among the formats the
// clipboard offers, the parsing of a file list, the reading of its image files and the answer.
// The clipboard itself is read by a ClipboardImageSource of the host. Pure functions are
// thread-safe; file reading may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tovra::host {

inline constexpr std::string_view clipboard_images_command = "plugin:clipboard|read_images";
// The same for a drop from another application, whose files the web view does not hand over.
inline constexpr std::string_view dropped_images_command = "plugin:drop|read_images";

// The page attaches at most three images and none over 30 MiB; nothing more is read or sent.
inline constexpr std::size_t clipboard_image_count_limit = 3;
inline constexpr std::uint64_t clipboard_image_byte_limit = 31457280;

struct ClipboardImage {
  std::string type;   // "image/png", "image/jpeg", "image/gif" or "image/webp"
  std::string bytes;  // the encoded image
};

// What the clipboard held, or a drag brought: an image in one of the formats above, or a list of
// files.
struct ClipboardContent {
  std::optional<ClipboardImage> image;
  std::vector<std::filesystem::path> files;
};

// The targets (MIME types) an image is taken in as it is, best first.
const std::vector<std::string>& direct_image_targets();
// The first of `direct_image_targets` the clipboard offers.
std::optional<std::string> preferred_image_target(const std::vector<std::string>& offered);
// The MIME type of PNG, JPEG, GIF or WebP data by its own signature.
std::optional<std::string> image_type_of(std::string_view bytes);

// The local files of a file list: a text/uri-list (RFC 2483: one URI a line, "#" comments) or
// a GNOME copied-files list (the same after a first line "copy" or "cut"). Only "file:" URIs
// on this machine count (no host, or "localhost"); anything else is skipped.
std::vector<std::filesystem::path> files_of_uri_list(std::string_view text);

// What the page gets: the clipboard's image, or the image files of its file list in list order
// (regular files only, decided on the opened file, so a FIFO or a device is never waited on);
// at most the count limit, none over the byte limit, none that is not one of the four formats.
std::vector<ClipboardImage> clipboard_images(const ClipboardContent& content);

// [{"type": ..., "data": <standard Base64>}, ...]
Json clipboard_images_json(const std::vector<ClipboardImage>& images);

// The system clipboard's side, or a drop's; implemented by the GTK host.
class ClipboardImageSource {
 public:
  virtual ~ClipboardImageSource() = default;
  // Reads what the clipboard holds (or the drop brought); `done` runs once, on the UI thread.
  // UI thread only.
  virtual void read(std::function<void(ClipboardContent)> done) = 0;
};

}  // namespace tovra::host
