// The Windows launcher on real children (the stand-in powershell.exe): arguments as the child
// reads them back, the standard streams, the creation flags, inheritance and the time limit.
#include "platform/windows/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "platform/windows/powershell_clipboard.h"
#include "platform/windows/win32_handles.h"
#include "stand_in_directory.h"

namespace tovra::platform {
namespace {

using testing::StandInAnswer;
using testing::StandInDirectory;

// Starts real children through WindowsProcessRunner and launch_process and compares what each
// child recorded about itself with what the ProcessSpec asked for. A launching test first creates
// a StandInDirectory, because the child finds its answers and its place to record through the
// environment it inherits. The test then leaves an answer if the default will not do, runs the
// spec, and reads record(1). Quoting is also checked directly as a pure function, and the failed
// start needs no directory since no child runs.
ProcessSpec stand_in_spec() {
  ProcessSpec spec;
  spec.program = std::string(powershell_program);
  return spec;
}

TEST(WindowsCommandLine, QuotesArgumentsByTheCRuntimeRules) {
  struct Case {
    std::string argument, quoted;
  };
  const Case cases[] = {
      {.argument = "plain", .quoted = "plain"},
      {.argument = "", .quoted = "\"\""},
      {.argument = "two words", .quoted = "\"two words\""},
      {.argument = "tab\there", .quoted = "\"tab\there\""},
      {.argument = "say \"hi\"", .quoted = "\"say \\\"hi\\\"\""},
      {.argument = "a\"b", .quoted = "a\\\"b"},
      // Lone backslashes stay; before a quote they double, plus one for the quote.
      {.argument = "C:\\dir\\file", .quoted = "C:\\dir\\file"},
      {.argument = "back\\\"quote", .quoted = "back\\\\\\\"quote"},
      // Before the closing quote they double.
      {.argument = "C:\\Program Files\\", .quoted = "\"C:\\Program Files\\\\\""},
      {.argument = "trail\\", .quoted = "trail\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

// The round trip behind the quoting table: the launcher joins the arguments into one command line,
// the child splits it again, and the two lists must match.
TEST(WindowsLauncher, TheChildReadsBackEveryArgumentAsGiven) {
  StandInDirectory stand_in;
  ProcessSpec spec = stand_in_spec();
  // Beyond the table this adds a line break, a share path with leading and trailing backslashes,
  // an apostrophe, and characters of two, three and four UTF-8 bytes. The last one needs a
  // surrogate pair in the UTF-16 command line.
  spec.arguments = {"plain",
                    "",
                    "two words",
                    "tab\there",
                    "line\nbreak",
                    "say \"hi\"",
                    "a\"b",
                    "back\\\"quote",
                    "C:\\Program Files\\",
                    "\\\\server\\share\\",
                    "O'Brien",
                    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"};
  auto output = WindowsProcessRunner().run(spec);
  ASSERT_TRUE(output) << output.error();

  ASSERT_EQ(stand_in.runs(), 1);
  auto record = stand_in.record(1);
  // The child's list begins with argv[0], so the program path goes in front of the arguments
  // given.
  std::vector<std::string> expected = {spec.program};
  expected.insert(expected.end(), spec.arguments.begin(), spec.arguments.end());
  EXPECT_EQ(record.arguments, expected);
}

TEST(WindowsLauncher, ServesEachStandardStreamAsAsked) {
  struct Case {
    const char* name;
    StreamMode stdin_mode, stdout_mode, stderr_mode;
    std::string stdin_text;
    std::string streams;  // as the child sees them
    bool outputs_collected;
  };
  // 3 << 20 is 3,145,728 bytes. The last case sends this much in and gets the same amount back, so
  // neither direction fits in a buffer.
  const std::string big(3 << 20, 'x');  // more than any pipe buffer holds, both ways at once
  const Case cases[] = {
      {.name = "output piped",
       .stdin_mode = StreamMode::null_device,
       .stdout_mode = StreamMode::piped,
       .stderr_mode = StreamMode::piped,
       .streams = "char pipe pipe",
       .outputs_collected = true},
      {.name = "input piped",
       .stdin_mode = StreamMode::piped,
       .stdout_mode = StreamMode::null_device,
       .stderr_mode = StreamMode::null_device,
       .stdin_text = "fed \xC3\xBC\r\n",
       .streams = "pipe char char",
       .outputs_collected = false},
      {.name = "all piped, large",
       .stdin_mode = StreamMode::piped,
       .stdout_mode = StreamMode::piped,
       .stderr_mode = StreamMode::piped,
       .stdin_text = big,
       .streams = "pipe pipe pipe",
       .outputs_collected = true},
  };
  for (const auto& c : cases) {
    StandInDirectory stand_in;
    // The output is a prepared answer, not an echo: it equals the input text when there is some
    // and is "out" otherwise. Status 7 shows that a nonzero exit still comes back as a result and
    // not as an error.
    stand_in.answer({.stdout_text = c.stdin_text.empty() ? "out" : c.stdin_text,
                     .stderr_text = "err",
                     .exit_status = 7});
    ProcessSpec spec = stand_in_spec();
    spec.stdin_mode = c.stdin_mode;
    spec.stdout_mode = c.stdout_mode;
    spec.stderr_mode = c.stderr_mode;
    spec.stdin_text = c.stdin_text;
    auto output = WindowsProcessRunner().run(spec);
    ASSERT_TRUE(output) << c.name << ": " << output.error();

    auto record = stand_in.record(1);
    EXPECT_EQ(record.streams, c.streams) << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(record.stdin_text == c.stdin_text) << c.name;
    EXPECT_EQ(output->exit_status, 7) << c.name;
    // Holds for the null-device case too: with no input to feed, stdin_written is still expected
    // to be true.
    EXPECT_TRUE(output->stdin_written) << c.name;
    if (c.outputs_collected) {
      EXPECT_TRUE(output->stdout_text == (c.stdin_text.empty() ? "out" : c.stdin_text)) << c.name;
      EXPECT_EQ(output->stderr_text, "err") << c.name;
    } else {
      // The child was told to write "out" or the fed text here as well, but to the null device, so
      // nothing may be collected.
      EXPECT_EQ(output->stdout_text, "") << c.name;
      EXPECT_EQ(output->stderr_text, "") << c.name;
    }
  }
}

TEST(WindowsLauncher, GivesTheChildExactlyTheCreationFlags) {
  struct Case {
    std::uint32_t flags;
    std::string console;  // as the child finds it
  };
  const Case cases[] = {
      {.flags = create_no_window, .console = "own"},  // and without a window
      {.flags = create_no_window | detached_process, .console = "none"},
      {.flags = 0, .console = "shared"},  // the test's own console
  };
  for (const auto& c : cases) {
    StandInDirectory stand_in;
    ProcessSpec spec = stand_in_spec();
    spec.windows_creation_flags = c.flags;
    // Calls the launcher below the runner. The record is read straight afterwards, so the test
    // relies on the child having finished by the time this returns.
    auto launched = launch_process(spec);
    ASSERT_TRUE(launched) << launched.error();
    auto record = stand_in.record(1);
    EXPECT_EQ(record.console, c.console) << std::hex << c.flags;
    if (c.console == "own") {
      EXPECT_EQ(record.console_window, "no window");
    }
  }
}

// An inheritable event that the stand-in looks for; closed with the probe.
class InheritableProbe {
 public:
  InheritableProbe() {
    // The final TRUE makes the handle inheritable; without it no child could receive the event and
    // the probe would prove nothing.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The process id keeps the event names of test processes running side by side apart.
    std::wstring name = L"tovra-probe-" + std::to_wstring(GetCurrentProcessId());
    event_.reset(CreateEventW(&inherit, TRUE, FALSE, name.c_str()));
    // An inherited handle has the same value in the child as in the parent, so passing the number
    // as text is enough for the child to look for it. The name lets it tell this event from an
    // unrelated handle with the same number.
    SetEnvironmentVariableW(stand_in::probe_handle_variable,
                            std::to_wstring(reinterpret_cast<uintptr_t>(event_.get())).c_str());
    SetEnvironmentVariableW(stand_in::probe_name_variable, name.c_str());
  }
  // A null value removes a variable, so later children are not told to look for a probe that is
  // gone. The event itself closes afterwards, when the member is destroyed.
  ~InheritableProbe() {
    SetEnvironmentVariableW(stand_in::probe_handle_variable, nullptr);
    SetEnvironmentVariableW(stand_in::probe_name_variable, nullptr);
  }
  InheritableProbe(const InheritableProbe&) = delete;
  InheritableProbe& operator=(const InheritableProbe&) = delete;

 private:
  win32::UniqueHandle event_;
};

// A plain CreateProcessW that lets every inheritable handle through, to show the probe works.
void start_inheriting_everything() {
  std::wstring program = win32::widen(powershell_program);
  // CreateProcessW may write into the command line, hence a string of its own passed through
  // data().
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // A null-device input: the stand-in reads its input to the end.
  win32::UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  PROCESS_INFORMATION info{};
  // The TRUE before the flags is the point of this helper: it turns on inheritance with no list to
  // restrict it. A failed ASSERT leaves just this function; the caller then finds no "inherited"
  // in the record and fails as well.
  ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                             create_no_window, nullptr, nullptr, &startup, &info));
  // The record is complete once the child has exited, so wait before the caller reads it.
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST(WindowsLauncher, TheChildInheritsOnlyItsStandardHandles) {
  InheritableProbe probe;
  {
    // Both directories of this test have the same path and share one environment variable. The
    // inner scope ends the first before the second is made; otherwise its destructor would clear
    // the variable the second had just set.
    StandInDirectory stand_in;
    start_inheriting_everything();
    ASSERT_EQ(stand_in.record(1).probe, "inherited");
  }
  StandInDirectory stand_in;
  ProcessSpec spec = stand_in_spec();
  // With input piped as well, all three standard handles are pipes that must reach the child while
  // the probe must not.
  spec.stdin_mode = StreamMode::piped;
  auto output = WindowsProcessRunner().run(spec);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(stand_in.record(1).probe, "not inherited");
  EXPECT_EQ(stand_in.record(1).streams, "pipe pipe pipe");
}

TEST(WindowsLauncher, KillsAChildThatOutlivesItsTimeLimit) {
  StandInDirectory stand_in;
  // The child writes some output and then never ends; the run must still give an error, not the
  // partial text.
  stand_in.answer({.stdout_text = "partial", .hang = true});
  ProcessSpec spec = stand_in_spec();
  spec.time_limit = std::chrono::milliseconds(500);
  auto started = std::chrono::steady_clock::now();
  auto output = WindowsProcessRunner().run(spec);
  auto took = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), spec.program + " timed out");
  // The lower bound shows the child got its full 500 ms, the upper one that the runner did not
  // wait for an end that never comes.
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::seconds(10));
  // If the process can no longer be opened it is gone, which is fine. If it can, a wait of zero
  // succeeds just when it has already ended.
  win32::UniqueHandle child(OpenProcess(SYNCHRONIZE, FALSE, stand_in.record(1).pid));
  if (child) {
    EXPECT_EQ(WaitForSingleObject(child.get(), 0), WAIT_OBJECT_0) << "still running";
  }
}

TEST(WindowsLauncher, AProgramThatCannotStartFailsWithTheSystemsDescription) {
  ProcessSpec spec;
  spec.program = "C:\\no such folder\\missing.exe";
  auto launched = launch_process(spec);
  ASSERT_FALSE(launched);
  const std::string description = launched.error();
  // Windows reports 3 for a missing folder and 2 for a missing file; either fits this path.
  EXPECT_TRUE(description.ends_with(" (os error 3)") || description.ends_with(" (os error 2)"))
      << description;
  // The suffix alone is 13 characters, so a longer description has some text in front of the
  // number.
  EXPECT_GT(description.size(), std::string(" (os error 2)").size()) << "a message first";

  // The runner must wrap the launcher's description unchanged, adding the program's name in front.
  auto output = WindowsProcessRunner().run(spec);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "failed to start " + spec.program + ": " + description);
}

}  // namespace
}  // namespace tovra::platform
