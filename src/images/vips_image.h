// libvips as the image code uses it: the library started once per process, images held by RAII
// references, and the library's error text taken as a value. Thread-safe (libvips is).
#pragma once

#include <vips/vips.h>

#include <memory>
#include <string>

#include "util/result.h"

namespace tovra::images {

struct VipsImageUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsImageRef = std::unique_ptr<VipsImage, VipsImageUnref>;

// Starts libvips on the first call (no operation cache: every image is seen once); later calls
// only report the outcome.
Result<void> ensure_vips();

// The library's pending error text, on one line; the buffer is cleared.
std::string take_vips_error();

}  // namespace tovra::images
