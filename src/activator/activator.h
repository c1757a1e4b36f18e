// The activation gesture: a polling thread that recognises a double tap of either Ctrl key and,
// per gesture, a worker that captures the selection (unless the overlay is visible) and posts
// toggle_overlay to the UI thread. start_activator is called once, on the UI thread, by the setup
// step; the flag may be read from any thread.
#pragma once

#include <functional>
#include <memory>

#include "activator/activation_worker.h"
#include "activator/running_flag.h"
#include "host/host.h"
#include "platform/keys.h"
#include "util/result.h"

namespace tovra::activator {

// A new flag, false.
std::shared_ptr<ActivatorRunningFlag> new_activator_flag();

// Starts the polling thread on this system's keyboard, input and clipboard, unless the flag is
// already set. Fails with the system's description of why no thread could be made (the setup
// step reports it after "failed to spawn thread").
Result<void> start_activator(std::shared_ptr<ActivatorRunningFlag> flag, host::Host& app);

// What the activator runs on; start_activator fills it for this system, tests with fakes.
struct ActivatorPlatform {
  // Called on the polling thread, which keeps what it returns; a failure ends the thread
  // (gestures are then not recognised).
  std::function<Result<std::unique_ptr<platform::KeyboardState>>()> open_keyboard;
  CaptureDevices devices;
  std::function<bool()> overlay_visible;  // read once per accepted gesture
  TogglePoster post_toggle;
  ThreadStarter start_thread = start_detached_thread;  // the polling thread and the workers
};

Result<void> start_activator_on(std::shared_ptr<ActivatorRunningFlag> flag,
                                ActivatorPlatform platform);

}  // namespace tovra::activator
