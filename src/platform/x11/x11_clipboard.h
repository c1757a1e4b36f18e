// The X11 clipboard, in process: a thread of its own with its own X connection reads the
// CLIPBOARD selection from its owner and, to give back what was saved, owns the selection and
// answers other clients' requests for as long as nobody else takes it. Saving keeps every target
// the owner offers (text, rich text, images, file lists) up to a size limit. Thread-safe: calls
// are handed to that thread and wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/clipboard.h"

namespace tovra::platform {

// All targets kept by one save together; a target that would pass it is left out.
inline constexpr size_t clipboard_save_limit = size_t{64} << 20;
// An owner that takes longer than this to answer (or between two pieces of a large answer)
// is given up: the read gives nothing.
inline constexpr std::chrono::milliseconds selection_answer_patience{2000};
// No further target is asked for once a save has taken this long.
inline constexpr std::chrono::milliseconds clipboard_save_time_limit{5000};

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard();
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Without a display nothing is kept and nothing is given back.
  std::unique_ptr<ClipboardContents> save_contents() override;
  std::string read_text() override;
  void restore_contents(const ClipboardContents& saved) override;

 private:
  class Session;
  using Job = std::function<void(Session&)>;

  void run();
  void serve(Session& session);
  // Runs `job` on the clipboard's thread; false when that thread has no display.
  bool call(Job job);

  std::mutex mutex_;
  std::condition_variable started_;
  bool connecting_ = true;
  bool running_ = false;
  bool stopping_ = false;
  std::deque<Job> jobs_;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace tovra::platform
