// The page side of the bridge, injected at document start into pages of the app scheme: it
// defines window.__TOVRA__ (invoke, transformCallback, unregisterCallback, deliver) over the
// script message handler "tovra" and turns drag-region mouse-downs into window commands.
#pragma once

#include <string_view>

namespace tovra::host::gtk {

inline constexpr std::string_view bridge_handler_name = "tovra";

std::string_view bridge_script();

}  // namespace tovra::host::gtk
