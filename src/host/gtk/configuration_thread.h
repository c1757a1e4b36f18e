// The application configuration is built on a thread of its own with an 8 MiB stack while the
// caller waits (join). A failure there ends the process through fatal (exit status 101).
// Call from the start-up thread only.
#pragma once

#include <cstddef>
#include <functional>

#include "host/app_config.h"

namespace tovra::host::gtk {

inline constexpr size_t configuration_stack_size = 8 * 1024 * 1024;

ApplicationContext build_configuration_or_exit(const std::function<ApplicationContext()>& build);

}  // namespace tovra::host::gtk
