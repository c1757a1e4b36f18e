#include "util/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovra {

void fatal(std::string_view message, std::string_view cause) {
  std::string line;
  line.reserve(message.size() + cause.size() + 3);
  line.append(message).append(": ").append(cause).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Other threads (the key poller, running tasks) may still be using static objects, so the
  // process ends without running destructors; flush what was written first. Only the output
  // streams: flushing them all would wait for the lock of a stream that a thread is reading
  // (standard input), that is, until that input ends.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(fatal_exit_status);
}

}  // namespace tovra
