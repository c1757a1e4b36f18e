// Times the road from the second Ctrl press of a double tap to the overlay window being mapped.
// Usage: gesture_latency OVERLAY_WINDOW FOCUS_WINDOW COUNT. Before each gesture it focuses
// FOCUS_WINDOW (which holds the selection, or none), taps Ctrl twice through XTest (presses held
// 30 ms, 130 ms apart), waits for the overlay's MapNotify, then hides it with Escape and waits
// for its UnmapNotify. Prints the median in milliseconds, and every sample on stderr.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The receive time of the next event of `type` on `window`, or none at `deadline`.
std::optional<Clock::time_point> wait_for(Display* display, Window window, int type,
                                          Clock::time_point deadline) {
  while (true) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == type && event.xany.window == window) return Clock::now();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

void key(Display* display, KeyCode code, bool down) {
  XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Window overlay = std::strtoul(argv[1], nullptr, 0);
  Window focus = std::strtoul(argv[2], nullptr, 0);
  int count = std::atoi(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  XSelectInput(display, overlay, StructureNotifyMask);
  KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  KeyCode escape = XKeysymToKeycode(display, XK_Escape);

  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    XRaiseWindow(display, focus);
    XSetInputFocus(display, focus, RevertToParent, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(700ms);  // past the pause after the previous gesture
    key(display, ctrl, true);
    std::this_thread::sleep_for(30ms);
    key(display, ctrl, false);
    std::this_thread::sleep_for(100ms);
    auto pressed = Clock::now();
    key(display, ctrl, true);
    auto mapped = wait_for(display, overlay, MapNotify, pressed + 30ms);
    key(display, ctrl, false);
    if (!mapped) mapped = wait_for(display, overlay, MapNotify, pressed + 10s);
    if (!mapped) {
      std::fprintf(stderr, "gesture %d: the overlay did not show\n", i);
      return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(*mapped - pressed).count();
    samples.push_back(ms);
    std::fprintf(stderr, "gesture %d: %.1f ms\n", i, ms);
    std::this_thread::sleep_for(300ms);  // let the page settle before asking it to hide
    key(display, escape, true);
    key(display, escape, false);
    if (!wait_for(display, overlay, UnmapNotify, Clock::now() + 10s)) {
      std::fprintf(stderr, "gesture %d: the overlay did not hide\n", i);
      return 1;
    }
  }
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  std::printf("%.1f\n", median);
  XCloseDisplay(display);
  return 0;
}
