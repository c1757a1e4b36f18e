/*
 * Runs real child processes through PosixProcessRunner and checks what comes back: both outputs,
 * the exit status, and whether the input was fully written. A nonzero exit or a death by signal is
 * still a successful run with a status, while a program that can't start or exceeds its time limit
 * gives an error. Several cases would hang with a runner that handles its pipes or its waiting
 * differently.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/posix/process.h"

namespace tovra::platform {
namespace {

// The script travels as one argument after -c. The stream modes stay at their defaults, under
// which both outputs are collected.
ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", std::move(script)};
  return spec;
}

TEST(PosixProcessRunner, CollectsBothOutputsApartAndTheExitStatus) {
  PosixProcessRunner runner;
  auto output = runner.run(shell("printf 'to out'; printf 'to err' >&2; exit 3"));
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->stdout_text, "to out");
  EXPECT_EQ(output->stderr_text, "to err");
  EXPECT_EQ(output->exit_status, 3);
}

TEST(PosixProcessRunner, HandsArgumentsOverOneByOneWithoutAShell) {
  PosixProcessRunner runner;
  ProcessSpec spec;
  spec.program = "printf";  // looked up in PATH
  // printf repeats its format for each argument, so five arguments give five fields. The last one
  // is empty and shows only as the second bar at the end. A shell in between would have expanded
  // $HOME and split at the semicolon.
  spec.arguments = {"%s|", "a b", "c'd\"e", "$HOME", "; rm -rf x", ""};
  auto output = runner.run(spec);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->stdout_text, "a b|c'd\"e|$HOME|; rm -rf x||");
}

TEST(PosixProcessRunner, FeedsStdinAndClosesIt) {
  PosixProcessRunner runner;
  // Large enough to fill both pipes at once: a runner that writes all input before reading
  // would deadlock against cat.
  std::string text(4 << 20, 'x');
  text += "\nend ünïcode";
  ProcessSpec spec;
  spec.program = "cat";
  spec.stdin_mode = StreamMode::piped;
  spec.stdin_text = text;
  auto output = runner.run(spec);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->stdout_text.size(), text.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of 4 MiB on a mismatch.
  EXPECT_TRUE(output->stdout_text == text);
  EXPECT_TRUE(output->stdin_written);
}

TEST(PosixProcessRunner, NullDeviceStreamsGiveEndOfFileAndDropOutput) {
  PosixProcessRunner runner;
  // cat returns only at the end of its input, so the script gets past it only if the null device
  // really is its stdin.
  ProcessSpec spec = shell("cat; echo dropped; echo dropped >&2");
  spec.stdin_mode = StreamMode::null_device;
  spec.stdout_mode = StreamMode::null_device;
  spec.stderr_mode = StreamMode::null_device;
  auto output = runner.run(spec);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->stdout_text, "");
  EXPECT_EQ(output->stderr_text, "");
  EXPECT_EQ(output->exit_status, 0);
}

TEST(PosixProcessRunner, ChildClosingItsInputEarlyIsNoCrash) {
  PosixProcessRunner runner;
  // The shell closes its own stdin, and 1 MiB is more than a pipe normally holds, so the writer
  // meets a pipe without a reader. That must show as stdin_written being false, not as an error or
  // a fatal SIGPIPE.
  ProcessSpec spec = shell("exec 0<&-; echo closed");
  spec.stdin_mode = StreamMode::piped;
  spec.stdin_text = std::string(1 << 20, 'y');
  auto output = runner.run(spec);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->stdout_text, "closed\n");
  EXPECT_FALSE(output->stdin_written);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "SIGPIPE left pending on the thread";
}

TEST(PosixProcessRunner, WaitsForTheDirectChildOnlyNotForADescendantHoldingItsOutput) {
  PosixProcessRunner runner;
  // The background sleeper keeps stdout open for a minute; the test's time-out catches a
  // runner that waits for the pipe's end instead of the child.
  auto output = runner.run(shell("sleep 60 & echo $!"));
  ASSERT_TRUE(output.ok()) << output.error();
  ASSERT_FALSE(output->stdout_text.empty());
  // echo $! printed the sleeper's process id, and stoi stops at the newline after it. The id is
  // needed to end the sleeper, which would otherwise outlive the test.
  pid_t sleeper = std::stoi(output->stdout_text);
  EXPECT_GT(sleeper, 0);
  ::kill(sleeper, SIGKILL);
}

TEST(PosixProcessRunner, KillsAChildThatOutlivesItsTimeLimit) {
  PosixProcessRunner runner;
  // With exec, sleep takes over the shell's process, so killing the direct child ends the sleep
  // too and leaves no orphan behind.
  ProcessSpec spec = shell("echo started; exec sleep 60");
  spec.time_limit = std::chrono::milliseconds(200);
  auto output = runner.run(spec);  // the test's time-out catches a runner that waits
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error(), "/bin/sh timed out");

  // The other side of the limit: a child that ends well within it is reported as usual.
  spec = shell("printf quick");
  spec.time_limit = std::chrono::seconds(20);
  output = runner.run(spec);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->stdout_text, "quick");
}

TEST(PosixProcessRunner, ReportsSignalsAsExitStatusAbove128) {
  PosixProcessRunner runner;
  auto output = runner.run(shell("kill -TERM $$"));
  ASSERT_TRUE(output.ok()) << output.error();
  // SIGTERM is 15, so the status is 143, the same number a shell would report.
  EXPECT_EQ(output->exit_status, 128 + SIGTERM);
}

TEST(PosixProcessRunner, FailsToStartAMissingProgram) {
  PosixProcessRunner runner;
  // One name is a path and the other is looked up in PATH, and both must give the same message.
  // The piped input has no reader, which must not change the error.
  for (std::string program : {"/nonexistent/helper", "tovra-no-such-helper"}) {
    ProcessSpec spec;
    spec.program = program;
    spec.stdin_mode = StreamMode::piped;
    spec.stdin_text = "never written";
    auto output = runner.run(spec);
    ASSERT_FALSE(output.ok()) << program;
    EXPECT_EQ(output.error(), "failed to start " + program + ": No such file or directory");
  }
}

}  // namespace
}  // namespace tovra::platform
