// The image and screen-capture commands: save_image_command and the two captures run as async
// tasks (decoding and storing on the blocking pool); remove_image_command and
// cleanup_orphaned_images_command run on the UI thread. Each takes its inputs, already read, in
// the order the command table declares them; the table binds the screen back end and the one
// decoding budget.
#pragma once

#include <string>
#include <vector>

#include "app/command.h"
#include "images/decode_budget.h"
#include "platform/screen.h"

namespace tovra::app {

Answer capture_screenshot_command(host::Host& app, platform::ScreenCapture& screen);
Answer capture_full_screen_command(host::Host& app, platform::ScreenCapture& screen,
                                   images::DecodeBudget& budget);
Answer save_image_command(host::Host& app, std::string image_data_base64,
                          std::shared_ptr<images::DecodeBudget> budget);
Answer remove_image_command(host::Host& app, std::string path);
Answer cleanup_orphaned_images_command(host::Host& app, std::vector<std::string> referenced_paths);

}  // namespace tovra::app
