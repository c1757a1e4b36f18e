// The image store: every image of a conversation becomes a JPEG (8-bit RGB, quality 85, at most
// 1920 pixels a side) named by a fresh UUID in <app data>/images; the path text it hands out is
// the image's identity everywhere. All calls block (run them on the blocking pool); any number
// may run at once: saves share the directory and the decoding budget.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "images/decode_budget.h"
#include "util/result.h"

namespace tovra::images {

// <app data>/images, joined the same way by the store, the sweep and the removal.
std::filesystem::path images_dir(const std::filesystem::path& app_data_dir);

// "<step>: <error>", the common form of the image and file failure texts.
std::string image_error_message(std::string_view step, std::string_view error);

// Decodes `bytes` (PNG, JPEG, GIF or WebP, recognised by signature), fits it inside
// 1920 x 1920 and stores it as a new JPEG; returns its path text. The decoded pixels are held
// under `budget`, shared by the saves in flight, from decoding until the JPEG is encoded.
Result<std::string> save_image(const std::filesystem::path& app_data_dir, std::string_view bytes,
                               DecodeBudget& budget);
// The same with a budget of its own: for callers that save one image at a time.
Result<std::string> save_image(const std::filesystem::path& app_data_dir, std::string_view bytes);

// save_image of the strict Base64 decoding of `base64`.
Result<std::string> decode_and_save_image(const std::filesystem::path& app_data_dir,
                                          std::string_view base64, DecodeBudget& budget);
Result<std::string> decode_and_save_image(const std::filesystem::path& app_data_dir,
                                          std::string_view base64);

// Deletes one stored image. A path that is already gone succeeds; a path that does not resolve
// to a place inside the images directory is refused and nothing is deleted.
Result<void> remove_image(const std::filesystem::path& app_data_dir, std::string_view path);

}  // namespace tovra::images
