// The application's identity: its identifier (the per-user directories are named after it), the
// product name people see (window title, tray, the chat service's X-Title) and its version.
// Constants; safe from any thread.
#pragma once

#include <string_view>

namespace tovra::host {

inline constexpr std::string_view app_identifier = "com.dunmereko.idrevan";
inline constexpr std::string_view product_name = "Idrevan Plenx";
inline constexpr std::string_view app_version = "0.1.0";

}  // namespace tovra::host
