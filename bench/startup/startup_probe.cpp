// startup_probe TITLE SECONDS COMMAND...: starts COMMAND and prints, in seconds from the exec,
// when a top-level window named TITLE is mapped and when its first frame with something drawn in
// it has reached the screen (its pixels are no longer all alike: the page has painted); then, at
// SECONDS after the exec, the summed PSS (KiB) of the process and all its descendants from
// /proc/<pid>/smaps_rollup, and ends them. Run on a bare X server (no window manager, no
// compositor), where top-level windows are children of the root and draw straight to the screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::map<int, int> parents() {
  std::map<int, int> parent_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    parent_of[std::stoi(name)] = ppid;
  }
  return parent_of;
}

std::set<int> tree_of(int root) {
  std::map<int, int> parent_of = parents();
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent_of)
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

long pss_kib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  std::string unit;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value >> unit;
      return value;
    }
    rollup.ignore(1 << 20, '\n');
  }
  return 0;
}

bool named(Display* display, Window window, const char* title) {
  char* name = nullptr;
  bool match = XFetchName(display, window, &name) && name && std::strcmp(name, title) == 0;
  if (name) XFree(name);
  return match;
}

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Before the page paints, a window holds one colour: the clear of a transparent one, or the
// background of an opaque one.
bool something_drawn(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  std::unique_ptr<XImage, ImageDeleter> image(
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap));
  if (!image) return false;
  unsigned long first = XGetPixel(image.get(), 0, 0);
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x)
      if (XGetPixel(image.get(), x, y) != first) return true;
  return false;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startup_probe TITLE SECONDS COMMAND...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  int damage_event = 0, damage_error = 0;
  if (!display || !XDamageQueryExtension(display, &damage_event, &damage_error)) return 2;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  Window window = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && named(display, event.xmap.window, argv[1])) {
      window = event.xmap.window;
      break;
    }
  }
  std::printf("mapped_seconds %.4f\n", seconds_since(start));
  Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  XSync(display, False);
  // A frame drawn between the map and the damage's creation is seen by this first look.
  while (!something_drawn(display, window)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == damage_event + XDamageNotify) XDamageSubtract(display, damage, None, None);
  }
  std::printf("startup_seconds %.4f\n", seconds_since(start));
  std::fflush(stdout);
  XDamageDestroy(display, damage);
  XCloseDisplay(display);

  std::this_thread::sleep_until(start + std::chrono::duration<double>(std::atof(argv[2])));
  long total = 0;
  for (int pid : tree_of(child)) total += pss_kib(pid);
  std::printf("pss_kib %ld\n", total);
  std::fflush(stdout);
  kill(-child, SIGTERM);
  for (int pid : tree_of(child)) kill(pid, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
