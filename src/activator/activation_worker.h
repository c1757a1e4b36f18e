// The workers of accepted gestures: one detached thread per gesture that, unless the overlay
// was visible at the gesture, captures the selection, then posts one toggle. Workers take turns
// in gesture order: a worker waits until the one before it has captured and posted, so captures
// never interleave their copies and restores, and toggles are posted in gesture order.
// start_worker is called from the polling thread only; the workers run on their own threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "activator/clock.h"
#include "activator/detached_thread.h"
#include "overlay/overlay.h"
#include "platform/clipboard.h"
#include "platform/primary_selection.h"
#include "platform/synthetic_input.h"
#include "util/result.h"

namespace tovra::activator {

struct CaptureDevices {
  std::shared_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::SyntheticInput> input;
  std::shared_ptr<Clock> clock;
  // The system's own selection, read before anything is copied; null where there is none.
  std::shared_ptr<platform::PrimarySelection> primary;
};

// Hands the captured context to the UI thread's toggle; called on a worker thread.
using TogglePoster = std::function<void(overlay::CapturedContext)>;

class ActivationWorkers : public std::enable_shared_from_this<ActivationWorkers> {
 public:
  ActivationWorkers(CaptureDevices devices, TogglePoster post_toggle,
                    ThreadStarter start_thread = start_detached_thread)
      : devices_(std::move(devices)),
        post_toggle_(std::move(post_toggle)),
        start_thread_(std::move(start_thread)) {}

  // Starts the worker of one gesture, detached; fails with "failed to spawn thread: " and the
  // system's description.
  Result<void> start_worker(bool was_visible);

 private:
  void run_worker(std::uint64_t turn, bool was_visible);
  overlay::CapturedContext capture(bool was_visible);
  void wait_for_turn(std::uint64_t turn);
  void end_turn();

  CaptureDevices devices_;
  TogglePoster post_toggle_;
  ThreadStarter start_thread_;
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_turn_ = 0;  // handed to the next gesture
  std::uint64_t serving_ = 0;    // the turn whose worker may run
};

}  // namespace tovra::activator
