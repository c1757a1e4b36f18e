// The program's command surface: each of the 28 commands declared once, with where it runs, its
// inputs in reading order and its handler. Built once at start-up; read-only afterwards.
#pragma once

#include <functional>
#include <memory>

#include "app/command.h"
#include "platform/screen.h"

namespace tovra::app {

using ScreenCaptureFactory = std::function<std::unique_ptr<platform::ScreenCapture>()>;

// The captures use this platform's screen back end.
CommandTable make_command_table();
// The captures use a back end made by `make_screen_capture` for each capture.
CommandTable make_command_table(ScreenCaptureFactory make_screen_capture);

}  // namespace tovra::app
