// Which windows are terminals, by the class names their application gives them. A terminal turns
// the copy shortcut Ctrl+C into an interrupt of the program it runs, so it must never be sent
// one. Pure; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tovra::activator {

// True when any of the names, compared without case and after the last dot of a reverse-domain
// name ("org.gnome.Console" is "console"), is a known terminal's or holds "term", "rxvt" or
// "console". Erring towards a terminal only costs the copy fallback.
bool is_terminal(const std::vector<std::string>& class_names);

}  // namespace tovra::activator
