// The reference for the polling thread's cost: a bare loop that reads the key map every 8 ms,
// for the given number of seconds. Prints the CPU time it used, in nanoseconds.
#include <X11/Xlib.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
  std::array<char, 32> keys{};
  volatile unsigned sink = 0;
  while (std::chrono::steady_clock::now() < end) {
    XQueryKeymap(display, keys.data());
    sink = sink + static_cast<unsigned char>(keys[4]);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  std::printf("%lld\n", static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
  XCloseDisplay(display);
  return 0;
}
