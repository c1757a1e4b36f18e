// startup_probe TITLE SECONDS COMMAND...: starts COMMAND, prints the seconds until a top-level
// window named TITLE is mapped, waits SECONDS, prints the summed PSS (KiB) of the process and
// all its descendants from /proc/<pid>/smaps_rollup, then ends them. Run on a bare X server
// (no window manager), where top-level windows are children of the root.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startup_probe TITLE SECONDS COMMAND...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && named(display, event.xmap.window, argv[1])) break;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("startup_seconds %.4f\n", seconds);
  std::fflush(stdout);

  std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
  long total = 0;
  for (int pid : tree_of(child)) total += pss_kib(pid);
  std::printf("pss_kib %ld\n", total);
  std::fflush(stdout);
  kill(-child, SIGTERM);
  for (int pid : tree_of(child)) kill(pid, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
