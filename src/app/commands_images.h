// The image and screen-capture commands: save_image_command and the two captures run as async
// tasks (decoding and storing on the blocking pool); remove_image_command and
// cleanup_orphaned_images_command run on the UI thread.
#pragma once

#include <functional>
#include <memory>

#include "app/command.h"
#include "platform/screen.h"

namespace tovra::app {

using ScreenCaptureFactory = std::function<std::unique_ptr<platform::ScreenCapture>()>;

// The captures use this platform's back end.
void register_image_commands(CommandTable& table);
// The captures use a back end made by `make_screen_capture` for each capture.
void register_image_commands(CommandTable& table, ScreenCaptureFactory make_screen_capture);

}  // namespace tovra::app
