// UiQueue: one FIFO of closures run on the GLib main context of the UI thread. post() may be
// called from any thread; closures run one after another in the order they were posted. A
// closure that throws is dropped with its exception. Destroy only on the UI thread.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace tovra::host::gtk {

class UiQueue {
 public:
  UiQueue() = default;
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  void post(std::function<void()> task);

 private:
  static gboolean drain(gpointer self);
  bool run_batch();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;  // the scheduled drain, 0 when none
};

// Runs `task` once on the UI thread's main context, `delay_ms` from now. UI thread only.
void run_once_later(int delay_ms, std::function<void()> task);
// Runs `task` once on the UI thread's main context ahead of default-priority work. UI thread only.
void run_once_first(std::function<void()> task);

}  // namespace tovra::host::gtk
