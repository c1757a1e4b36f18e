// The PowerShell clipboard through the real launcher and the stand-in powershell.exe: the
// scripts, arguments, streams and texts each start is given, and what comes back.
#include "platform/windows/powershell_clipboard.h"

#include <gtest/gtest.h>

#include "fake_process_runner.h"
#include "platform/windows/process.h"
#include "stand_in_directory.h"

namespace tovra::platform {
namespace {

using testing::FakeProcessRunner;
using testing::StandInDirectory;

const std::string program = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
// The script has to come right after these, because PowerShell takes everything behind -Command as
// part of the command.
const std::vector<std::string> leading = {"-NoLogo",      "-NoProfile", "-NonInteractive",
                                          "-WindowStyle", "Hidden",     "-ExecutionPolicy",
                                          "Bypass",       "-Command"};
// The output encoding is set first because read_text accepts only valid UTF-8. -Raw returns the
// text as one string with its own line breaks, and Write, unlike WriteLine, adds none at the end.
const std::string read_script =
    "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; $v = Get-Clipboard -Raw "
    "-ErrorAction SilentlyContinue; if ($null -ne $v) { [Console]::Out.Write($v) }";
const std::string restore_script = "Set-Clipboard -Value ([Console]::In.ReadToEnd())";

std::vector<std::string> argv_with(const std::string& script) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), leading.begin(), leading.end());
  argv.push_back(script);
  return argv;
}

PowerShellClipboard real_clipboard() {
  return PowerShellClipboard(std::make_shared<WindowsProcessRunner>());
}

TEST(PowerShellClipboard, ReadRunsTheScriptHiddenWithBothOutputsPiped) {
  StandInDirectory stand_in;
  // CRLF, a trailing blank and characters of two and four bytes: each would be damaged by
  // trimming, line end conversion or a wrong code page.
  const std::string text = "sel\r\nected \xC3\xBCn\xC3\xAF \xF0\x9F\x98\x80 ";
  stand_in.answer({.stdout_text = text});
  auto clipboard = real_clipboard();
  EXPECT_EQ(clipboard.read_text(), text);
  EXPECT_EQ(clipboard.save_contents()->text(), text) << "saving is a read";

  ASSERT_EQ(stand_in.runs(), 2);
  EXPECT_EQ(stand_in.record(2).arguments, stand_in.record(1).arguments);
  auto record = stand_in.record(1);
  EXPECT_EQ(record.arguments, argv_with(read_script));
  // The raw command line shows the quoting, which the split arguments can't. Only the script
  // contains spaces, so it alone is quoted.
  EXPECT_EQ(record.command_line,
            u"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -NoLogo -NoProfile "
            u"-NonInteractive -WindowStyle Hidden -ExecutionPolicy Bypass -Command "
            u"\"[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; $v = Get-Clipboard -Raw "
            u"-ErrorAction SilentlyContinue; if ($null -ne $v) { [Console]::Out.Write($v) }\"");
  EXPECT_EQ(record.streams, "char pipe pipe");  // no stdin: the null device
  EXPECT_EQ(record.console, "own");             // CREATE_NO_WINDOW: a console of its own
  EXPECT_EQ(record.console_window, "no window");
  EXPECT_EQ(record.stdin_text, "");
}

TEST(PowerShellClipboard, RestoreSendsTheTextOnStdinNeverOnTheCommandLine) {
  StandInDirectory stand_in;
  // The quotes and semicolons would end a string and start a new command if this text were ever
  // pasted into the script.
  const std::string text = "\"; Remove-Item C:\\ -Recurse; \"\r\n\xC3\xBCn\xC3\xAF \xE2\x82\xAC";
  real_clipboard().restore_contents(TextClipboardContents(text));

  ASSERT_EQ(stand_in.runs(), 1);
  auto record = stand_in.record(1);
  // The arguments are the same whatever the text is, so nothing from the clipboard reaches the
  // command line.
  EXPECT_EQ(record.arguments, argv_with(restore_script));
  EXPECT_EQ(record.stdin_text, text);  // the UTF-8 bytes, nothing added
  // The reverse of a read: stdin is a pipe, and both outputs go to the null device, which shows as
  // "char".
  EXPECT_EQ(record.streams, "pipe char char");
  EXPECT_EQ(record.console, "own");
}

TEST(PowerShellClipboard, ReadLooksOnlyAtValidUtf8Output) {
  struct Case {
    const char* name;
    testing::StandInAnswer answer;
    std::string text;
  };
  // C3 starts a two-byte sequence that never ends, so the whole output is dropped and not
  // repaired. "kept" comes through in spite of status 1 and the error text.
  const Case cases[] = {
      {.name = "not UTF-8", .answer = {.stdout_text = "\xC3"}, .text = ""},
      {.name = "nothing on the clipboard", .answer = {}, .text = ""},
      {.name = "exit status and error output are not looked at",
       .answer = {.stdout_text = "kept", .stderr_text = "boom", .exit_status = 1},
       .text = "kept"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that neither the answer nor the run numbers carry over
    // from the one before.
    StandInDirectory stand_in;
    stand_in.answer(c.answer);
    EXPECT_EQ(real_clipboard().read_text(), c.text) << c.name;
  }
}

// read_text returns a plain string, so a failed start looks the same to the caller as an empty
// clipboard.
TEST(PowerShellClipboard, APowerShellThatCannotStartReadsAsTheEmptyText) {
  auto runner = std::make_shared<FakeProcessRunner>();
  runner->answer(error("failed to start powershell"));
  PowerShellClipboard clipboard(runner);
  EXPECT_EQ(clipboard.read_text(), "");
  clipboard.restore_contents(TextClipboardContents("anything"));  // nothing to report
}

}  // namespace
}  // namespace tovra::platform
