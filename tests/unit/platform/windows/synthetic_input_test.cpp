// The copy shortcut on Windows as the system receives it: a low-level keyboard hook records the
// events of the one SendInput call (run on the test desktop, where Wine delivers input).
#include "platform/windows/synthetic_input.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra::platform {
namespace {

struct SeenKey {
  DWORD virtual_key;
  bool up;
  bool injected;
  DWORD scan_code;
  ULONG_PTR extra_information;
  bool operator==(const SeenKey&) const = default;
};

// A WH_KEYBOARD_LL hook on a thread of its own that pumps its messages; hooks take a plain
// function, so the events go to the one recorder installed at a time.
class KeyRecorder {
 public:
  KeyRecorder() {
    recorder() = this;
    thread_ = std::thread([this] { run(); });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~KeyRecorder() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    recorder() = nullptr;
  }
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  bool hooked() const { return hooked_; }
  std::vector<SeenKey> wait_for(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard guard(mutex_);
        if (seen_.size() >= count) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more follows
    std::lock_guard guard(mutex_);
    return seen_;
  }

 private:
  static KeyRecorder*& recorder() {
    static KeyRecorder* current = nullptr;
    return current;
  }
  static LRESULT CALLBACK hook(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && recorder() != nullptr) {
      const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
      std::lock_guard guard(recorder()->mutex_);
      recorder()->seen_.push_back({key.vkCode, (key.flags & LLKHF_UP) != 0,
                                   (key.flags & LLKHF_INJECTED) != 0, key.scanCode,
                                   key.dwExtraInfo});
    }
    return CallNextHookEx(nullptr, code, message, data);
  }
  void run() {
    thread_id_ = GetCurrentThreadId();
    HHOOK handle = SetWindowsHookExW(WH_KEYBOARD_LL, hook, GetModuleHandleW(nullptr), 0);
    hooked_ = handle != nullptr;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before ready_
    ready_ = true;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    if (handle) UnhookWindowsHookEx(handle);
  }

  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
  std::atomic<bool> hooked_{false};
  std::mutex mutex_;
  std::vector<SeenKey> seen_;
};

TEST(WindowsInput, TheCopyShortcutIsGenericCtrlAroundC) {
  KeyRecorder recorder;
  ASSERT_TRUE(recorder.hooked());
  auto input = open_synthetic_input();
  ASSERT_TRUE(input) << input.error();
  (*input)->send_copy_shortcut();

  const std::vector<SeenKey> expected = {
      {.virtual_key = 0x11, .up = false, .injected = true, .scan_code = 0, .extra_information = 0},
      {.virtual_key = 0x43, .up = false, .injected = true, .scan_code = 0, .extra_information = 0},
      {.virtual_key = 0x43, .up = true, .injected = true, .scan_code = 0, .extra_information = 0},
      {.virtual_key = 0x11, .up = true, .injected = true, .scan_code = 0, .extra_information = 0},
  };
  auto seen = recorder.wait_for(expected.size());
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].virtual_key, expected[i].virtual_key) << i;
    EXPECT_EQ(seen[i].up, expected[i].up) << i;
    EXPECT_TRUE(seen[i] == expected[i]) << i;
  }
  EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0) << "Ctrl is released again";
}

}  // namespace
}  // namespace tovra::platform
