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

}  // namespace tovra::host::gtk
