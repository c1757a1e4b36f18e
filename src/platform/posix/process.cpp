#include "platform/posix/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace tovra::platform {
namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

std::string errno_text(int err) {
  return std::system_category().message(err);
}

// Keeps the pipe away from descriptors 0 to 2, so that the child's dup2 actions cannot clobber
// one another when the parent runs with a standard stream closed.
Result<UniqueFd> above_standard_streams(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return error(errno_text(errno));
  return UniqueFd(moved);
}

Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return error(errno_text(errno));
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  auto read_end = above_standard_streams(std::move(pipe.read_end));
  if (!read_end) return std::move(read_end).take_error();
  auto write_end = above_standard_streams(std::move(pipe.write_end));
  if (!write_end) return std::move(write_end).take_error();
  return Pipe{std::move(*read_end), std::move(*write_end)};
}

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Blocks SIGPIPE on this thread for its lifetime and swallows one that our own writes raised,
// so a child that closes its input early cannot kill the process.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  }
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      const timespec zero{};
      while (sigtimedwait(&pipe_only_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  void note_raised() { raised_ = true; }

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
  bool was_pending_ = false;
  bool raised_ = false;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  // The child starts with no signal blocked and SIGPIPE at its default action, whatever the
  // calling thread has.
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
};

// The parent's ends of the piped streams; unopened for streams on the null device.
struct ParentEnds {
  UniqueFd stdin_fd;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

// Adds the child's side of `stream` (0, 1 or 2); keeps the parent's side of a pipe in `parent`.
Result<void> connect_stream(int stream, StreamMode mode, SpawnActions& actions, UniqueFd& parent,
                            std::vector<UniqueFd>& child_ends) {
  if (mode == StreamMode::null_device) {
    int flags = stream == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", flags, 0);
    return success();
  }
  auto pipe = make_pipe();
  if (!pipe) return std::move(pipe).take_error();
  UniqueFd& child = stream == STDIN_FILENO ? pipe->read_end : pipe->write_end;
  posix_spawn_file_actions_adddup2(actions.get(), child.get(), stream);
  parent = std::move(stream == STDIN_FILENO ? pipe->write_end : pipe->read_end);
  set_nonblocking(parent.get());
  child_ends.push_back(std::move(child));
  return success();
}

// Reads what is there now; closes the descriptor at end of file or on an error.
void read_available(UniqueFd& fd, std::string& into) {
  std::array<char, 65536> buffer;
  while (fd.open()) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      into.append(buffer.data(), static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      fd.reset();
    }
  }
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

class ChildSession {
 public:
  ChildSession(pid_t pid, ParentEnds ends, const ProcessSpec& spec, SigpipeBlock& sigpipe)
      : pid_(pid), ends_(std::move(ends)), input_(spec.stdin_text), sigpipe_(sigpipe) {
    if (spec.time_limit) deadline_ = std::chrono::steady_clock::now() + *spec.time_limit;
    // Called through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
    exit_fd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (ends_.stdin_fd.open() && input_.empty()) ends_.stdin_fd.reset();
  }

  // The output, or none when the time limit ran out (the child is then killed and reaped).
  std::optional<ProcessOutput> serve() {
    while (!exited_) {
      if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        ::kill(pid_, SIGKILL);
        reap(0);
        return std::nullopt;
      }
      poll_once();
      if (!exit_fd_.open()) reap(WNOHANG);
    }
    // The child has ended: whatever it wrote is in the pipes now. A descendant may still hold
    // them open, so take what is there without waiting for their end.
    read_available(ends_.stdout_fd, output_.stdout_text);
    read_available(ends_.stderr_fd, output_.stderr_text);
    if (written_ < input_.size()) output_.stdin_written = false;
    return std::move(output_);
  }

 private:
  void poll_once() {
    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    auto add = [&](const UniqueFd& fd, short events) {
      if (fd.open()) fds[count++] = pollfd{fd.get(), events, 0};
    };
    add(ends_.stdin_fd, POLLOUT);
    add(ends_.stdout_fd, POLLIN);
    add(ends_.stderr_fd, POLLIN);
    add(exit_fd_, POLLIN);
    // Without a pidfd the exit is noticed by polling waitpid every few milliseconds.
    int timeout_ms = exit_fd_.open() ? -1 : 2;
    if (deadline_) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ -
                                                               std::chrono::steady_clock::now());
      int left_ms = static_cast<int>(std::max<long>(left.count(), 0));
      timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
    }
    if (::poll(fds.data(), count, timeout_ms) < 0) return;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == ends_.stdin_fd.get()) {
        write_input();
      } else if (fd == ends_.stdout_fd.get()) {
        read_available(ends_.stdout_fd, output_.stdout_text);
      } else if (fd == ends_.stderr_fd.get()) {
        read_available(ends_.stderr_fd, output_.stderr_text);
      } else if (fd == exit_fd_.get()) {
        reap(0);
      }
    }
  }

  void write_input() {
    while (ends_.stdin_fd.open() && written_ < input_.size()) {
      ssize_t n = ::write(ends_.stdin_fd.get(), input_.data() + written_, input_.size() - written_);
      if (n > 0) {
        written_ += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else {
        if (errno == EPIPE) sigpipe_.note_raised();
        ends_.stdin_fd.reset();
      }
    }
    ends_.stdin_fd.reset();
  }

  void reap(int options) {
    int status = 0;
    pid_t result;
    do {
      result = ::waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
      exited_ = true;
      output_.exit_status = exit_status_of(status);
    } else if (result < 0) {
      exited_ = true;  // not ours to wait for any more (reaped elsewhere)
      output_.exit_status = -1;
    }
  }

  pid_t pid_;
  ParentEnds ends_;
  const std::string& input_;
  SigpipeBlock& sigpipe_;
  UniqueFd exit_fd_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  size_t written_ = 0;
  bool exited_ = false;
  ProcessOutput output_;
};

}  // namespace

Result<ProcessOutput> PosixProcessRunner::run(const ProcessSpec& spec) {
  auto failed = [&](const std::string& reason) {
    return error("failed to start " + spec.program + ": " + reason);
  };
  SpawnActions actions;
  ParentEnds ends;
  std::vector<UniqueFd> child_ends;
  for (auto [stream, mode, parent] :
       {std::tuple<int, StreamMode, UniqueFd*>{STDIN_FILENO, spec.stdin_mode, &ends.stdin_fd},
        {STDOUT_FILENO, spec.stdout_mode, &ends.stdout_fd},
        {STDERR_FILENO, spec.stderr_mode, &ends.stderr_fd}}) {
    if (auto connected = connect_stream(stream, mode, actions, *parent, child_ends); !connected)
      return failed(connected.error());
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& argument : spec.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SigpipeBlock sigpipe;
  SpawnAttributes attributes;
  pid_t pid = 0;
  int spawn_error = ::posix_spawnp(&pid, spec.program.c_str(), actions.get(), attributes.get(),
                                   argv.data(), environ);
  child_ends.clear();
  if (spawn_error != 0) return failed(errno_text(spawn_error));
  auto output = ChildSession(pid, std::move(ends), spec, sigpipe).serve();
  if (!output) return error(spec.program + " timed out");
  return std::move(*output);
}

std::unique_ptr<ProcessRunner> make_process_runner() {
  return std::make_unique<PosixProcessRunner>();
}

}  // namespace tovra::platform
