#include "activator/activator.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "activator/poll_loop.h"
#include "overlay/overlay.h"
#include "platform/clipboard.h"
#include "platform/keys.h"
#include "platform/primary_selection.h"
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

// Gestures are no longer recognised after this, while everything else goes on: the one line
// the program writes about it.
void say_polling_ended(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void polling_thread(std::shared_ptr<ActivatorRunningFlag> flag, ActivatorPlatform platform) {
  // Named so that its CPU time can be told apart from the rest of the process.
  platform::name_current_thread("tovra-activator");
  try {
    auto keys = platform.open_keyboard();
    if (!keys) return;
    auto state = std::make_shared<Guarded<ActivatorState>>();
    auto workers = std::make_shared<ActivationWorkers>(platform.devices, platform.post_toggle,
                                                       platform.start_thread);
    auto start_gesture = [&]() { return workers->start_worker(platform.overlay_visible()); };
    auto ended = activator_poll_loop(*flag, *state, **keys, *platform.devices.clock, start_gesture);
    if (!ended) say_polling_ended(ended.error());
  } catch (const std::exception& failure) {
    say_polling_ended(failure.what());
  } catch (...) {
    // Ends the thread all the same.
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
  // Fails only without a display, when no key can be sent either.
  if (auto primary = platform::open_primary_selection())
    platform.devices.primary = std::move(*primary);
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
  ThreadStarter start_thread = platform.start_thread;
  return start_thread([flag = std::move(flag), platform = std::move(platform)]() mutable {
    polling_thread(std::move(flag), std::move(platform));
  });
}

Result<void> start_activator(std::shared_ptr<ActivatorRunningFlag> flag, host::Host& app) {
  if (flag->running.load()) return success();
  return start_activator_on(std::move(flag), system_platform(app));
}

}  // namespace tovra::activator
