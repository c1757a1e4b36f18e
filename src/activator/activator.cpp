#include "activator/activator.h"

#include <system_error>
#include <thread>

#include "activator/poll_loop.h"
#include "overlay/overlay.h"
#include "platform/clipboard.h"
#include "platform/keys.h"
#include "platform/synthetic_input.h"
#include "platform/thread_name.h"

namespace tovra::activator {
namespace {

// Stands in when synthetic input is unavailable: the clipboard then never changes, and the
// overlay opens without a quote.
class NoInput final : public platform::SyntheticInput {
 public:
  void send_copy_shortcut() override {}
};

void polling_thread(std::shared_ptr<ActivatorRunningFlag> flag, ActivatorPlatform platform) {
  // Named so that its CPU time can be told apart from the rest of the process.
  platform::name_current_thread("tovra-activator");
  try {
    auto keys = platform.open_keyboard();
    if (!keys) return;
    auto state = std::make_shared<Guarded<ActivatorState>>();
    auto workers = std::make_shared<ActivationWorkers>(platform.devices, platform.post_toggle);
    auto start_gesture = [&]() { return workers->start_worker(platform.overlay_visible()); };
    // The thread's end is the only outcome of its errors: the program keeps no log.
    (void)activator_poll_loop(*flag, *state, **keys, *platform.devices.clock, start_gesture);
  } catch (...) {
    // Ends the thread (a poisoned state lock stops it the same way).
  }
}

void use_system_devices(ActivatorPlatform& platform) {
  platform.open_keyboard = [] { return platform::open_keyboard_state(); };
  platform.devices.clipboard = platform::make_clipboard();
  if (auto input = platform::open_synthetic_input()) {
    platform.devices.input = std::move(*input);
  } else {
    platform.devices.input = std::make_shared<NoInput>();
  }
}

ActivatorPlatform system_platform(host::Host& app) {
  ActivatorPlatform platform;
  use_system_devices(platform);
  platform.devices.clock = std::make_shared<SystemClock>();
  platform.overlay_visible = [] { return overlay::overlay_visible().load(); };
  platform.post_toggle = [&app](overlay::CapturedContext captured) {
    app.post_to_ui(
        [&app, captured = std::move(captured)] { overlay::toggle_overlay(app, captured); });
  };
  return platform;
}

}  // namespace

std::shared_ptr<ActivatorRunningFlag> new_activator_flag() {
  return std::make_shared<ActivatorRunningFlag>();
}

Result<void> start_activator_on(std::shared_ptr<ActivatorRunningFlag> flag,
                                ActivatorPlatform platform) {
  if (flag->running.exchange(true)) return success();
  try {
    std::thread(polling_thread, std::move(flag), std::move(platform)).detach();
  } catch (const std::system_error&) {
    return error("failed to spawn thread");
  }
  return success();
}

Result<void> start_activator(std::shared_ptr<ActivatorRunningFlag> flag, host::Host& app) {
  if (flag->running.load()) return success();
  return start_activator_on(std::move(flag), system_platform(app));
}

}  // namespace tovra::activator
