// The window "main"'s icon carried in the executable: a PNG of 16 x 16 pixels, 8-bit RGBA, the
// smallest image of the application icon, made from config/icons/window-16.png (regenerate with
// tools/embed-assets bytes). Constant data.
#pragma once

#include <string_view>

namespace tovra::host {

std::string_view window_icon_png();

}  // namespace tovra::host
