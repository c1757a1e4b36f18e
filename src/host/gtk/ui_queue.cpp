#include "host/gtk/ui_queue.h"

#include <memory>
#include <utility>

namespace tovra::host::gtk {

namespace {

using Task = std::function<void()>;

gboolean run_task_once(gpointer task) {
  (*static_cast<Task*>(task))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer task) {
  delete static_cast<Task*>(task);
}

}  // namespace

void run_once_later(int delay_ms, std::function<void()> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms), run_task_once,
                     std::make_unique<Task>(std::move(task)).release(), delete_task);
}

void run_once_first(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_HIGH, run_task_once, std::make_unique<Task>(std::move(task)).release(),
                  delete_task);
}

UiQueue::~UiQueue() {
  std::lock_guard lock(mutex_);
  if (source_ != 0) g_source_remove(source_);
}

void UiQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::drain, this, nullptr);
}

gboolean UiQueue::drain(gpointer self) {
  return static_cast<UiQueue*>(self)->run_batch() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Runs the tasks queued when the batch began (later ones wait for the next turn of the loop, so
// input and drawing are not starved). True while more remain.
bool UiQueue::run_batch() {
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = tasks_.size();
  }
  for (size_t i = 0; i < count; ++i) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Best-effort work on the UI thread; nothing is left to report to.
    }
  }
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) {
    source_ = 0;
    return false;
  }
  return true;
}

}  // namespace tovra::host::gtk
