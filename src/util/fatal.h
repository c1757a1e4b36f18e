// The one way the program stops on a fatal error: the message, ": " and the cause on standard
// error, then exit status 101. Callable from any thread; never returns.
#pragma once

#include <string_view>

namespace tovra {

inline constexpr int fatal_exit_status = 101;

[[noreturn]] void fatal(std::string_view message, std::string_view cause);

}  // namespace tovra
