// The program's command surface: the 28 command names with where each runs, and the table of
// their handlers that the dispatcher routes to. Built once at start-up; read-only afterwards.
#pragma once

#include <span>
#include <string_view>

#include "app/command.h"

namespace tovra::app {

struct CommandSurfaceEntry {
  std::string_view name;
  RunsOn runs_on;
};

// All 28 names in the order of the command surface.
std::span<const CommandSurfaceEntry> command_surface();

// Every registered handler under its surface name and run mode, in surface order.
CommandTable make_command_table();

}  // namespace tovra::app
