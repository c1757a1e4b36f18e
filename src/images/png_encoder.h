// PNG encoding of captured screens, in memory, at zlib level 1: several times faster than the
// default level on a full screen, and the file only travels to the image store. Thread-safe.
#pragma once

#include <string>

#include "platform/screen.h"
#include "util/result.h"

namespace tovra::images {

Result<std::string> encode_png(const platform::RgbImage& image);

}  // namespace tovra::images
