// The tray icon image carried in the executable: a PNG of 263 x 246 pixels, 8-bit RGBA, made
// from config/icons/tray.png (regenerate with tools/embed-assets bytes). Constant data.
#pragma once

#include <string_view>

namespace tovra::host {

std::string_view tray_icon_png();

}  // namespace tovra::host
