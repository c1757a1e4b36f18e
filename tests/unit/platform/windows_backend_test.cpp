// The Windows back end's pure parts: command lines, PowerShell specs, key-state and input
// constants. The calls into Windows itself are only compiled by the mingw-w64 check.
#include <gtest/gtest.h>

#include "fake_process_runner.h"
#include "platform/windows/keyboard_state.h"
#include "platform/windows/powershell_clipboard.h"
#include "platform/windows/process.h"
#include "platform/windows/synthetic_input.h"

namespace tovra::platform {
namespace {

using testing::FakeProcessRunner;

// These switches come before the script in both the read and the restore call. -Command has to be
// the last of them, because PowerShell takes what follows it as the script itself.
const std::vector<std::string> leading = {"-NoLogo",      "-NoProfile", "-NonInteractive",
                                          "-WindowStyle", "Hidden",     "-ExecutionPolicy",
                                          "Bypass",       "-Command"};
// The output encoding is set before anything is written, so the bytes on the pipe are UTF-8 and
// not in the console's code page. Out.Write adds no line end of its own, and the null check makes
// a clipboard without text print nothing.
const std::string read_script =
    "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; $v = Get-Clipboard -Raw "
    "-ErrorAction SilentlyContinue; if ($null -ne $v) { [Console]::Out.Write($v) }";
const std::string restore_script = "Set-Clipboard -Value ([Console]::In.ReadToEnd())";

// Works on a copy, so the shared list of switches stays the same for the next test.
std::vector<std::string> with_script(const std::string& script) {
  auto arguments = leading;
  arguments.push_back(script);
  return arguments;
}

TEST(WindowsCommandLine, QuotesArgumentsByTheCRuntimeRules) {
  struct Case {
    std::string argument, quoted;
  };
  // In these cases quotes go around an argument when it is empty or holds a blank or a tab; a"b
  // gets none and just has its quote escaped. In back\"quote one backslash stands before the
  // quote: it doubles to two and a third escapes the quote, which gives back\\\"quote.
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "a\\\"b"},
      {"C:\\dir\\file", "C:\\dir\\file"},      // lone backslashes stay
      {"back\\\"quote", "back\\\\\\\"quote"},  // backslash before a quote doubles, plus one
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},  // before the closing quote: doubled
      {"trail\\", "trail\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

TEST(PowerShellClipboard, ReadRunsTheScriptHiddenWithBothOutputsPiped) {
  auto runner = std::make_shared<FakeProcessRunner>();
  runner->answer_output("sel\r\nected");
  PowerShellClipboard clipboard(runner);
  EXPECT_EQ(clipboard.read_text(), "sel\r\nected");

  auto specs = runner->specs();
  ASSERT_EQ(specs.size(), 1u);
  const ProcessSpec& spec = specs[0];
  EXPECT_EQ(spec.program, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(spec.arguments, with_script(read_script));
  EXPECT_EQ(spec.stdin_mode, StreamMode::null_device);
  EXPECT_EQ(spec.stdout_mode, StreamMode::piped);
  EXPECT_EQ(spec.stderr_mode, StreamMode::piped);
  EXPECT_EQ(windows_creation_flags(spec), 0x08000000u);  // CREATE_NO_WINDOW
  // The script is the one part with blanks, so it alone gets quotes. It has no double quote
  // inside, so it stands between them unchanged.
  EXPECT_EQ(windows_command_line(spec),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -NoLogo -NoProfile "
            "-NonInteractive -WindowStyle Hidden -ExecutionPolicy Bypass -Command \"" +
                read_script + "\"");
}

TEST(PowerShellClipboard, RestoreSendsTheTextOnStdinNeverOnTheCommandLine) {
  auto runner = std::make_shared<FakeProcessRunner>();
  PowerShellClipboard clipboard(runner);
  // Pasted into a quoted script argument, the first quote of this text would end it and the rest
  // would run as a command. The line break and the non-ASCII letters have to arrive unchanged too.
  const std::string text = "\"; Remove-Item C:\\ -Recurse; \"\nünï";
  clipboard.restore_text(text);

  auto specs = runner->specs();
  ASSERT_EQ(specs.size(), 1u);
  const ProcessSpec& spec = specs[0];
  EXPECT_EQ(spec.arguments, with_script(restore_script));
  EXPECT_EQ(spec.stdin_mode, StreamMode::piped);
  EXPECT_EQ(spec.stdin_text, text);
  EXPECT_EQ(spec.stdout_mode, StreamMode::null_device);
  EXPECT_EQ(spec.stderr_mode, StreamMode::null_device);
  EXPECT_EQ(windows_creation_flags(spec), 0x08000000u);
  EXPECT_EQ(windows_command_line(spec).find("Remove-Item"), std::string::npos);
}

TEST(PowerShellClipboard, ReadFailuresGiveTheEmptyText) {
  // 0xC3 opens a two-byte UTF-8 sequence and its second byte is missing, so the output is not
  // valid text.
  ProcessOutput invalid_utf8;
  invalid_utf8.stdout_text = "\xc3";
  // Each answer is taken by value, because the elements of an initializer list are const and could
  // not be moved from.
  for (auto answer : {Result<ProcessOutput>(error("failed to start powershell")),
                      Result<ProcessOutput>(invalid_utf8)}) {
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->answer(std::move(answer));
    PowerShellClipboard clipboard(runner);
    EXPECT_EQ(clipboard.read_text(), "");
  }
}

TEST(WindowsKeys, DownOnlyWhenTheMostSignificantBitIsSet) {
  struct Case {
    std::uint16_t state;
    bool down;
  };
  // 0x0001 sets just the lowest bit, which must not count as held, and 0x7fff sets every bit but
  // the top one. Cast to a signed 16-bit value, 0x8000 becomes -32768, so the bit that matters is
  // the sign.
  const Case cases[] = {
      {0x0000, false}, {0x0001, false}, {0x8000, true}, {0x8001, true}, {0x7fff, false}};
  for (const auto& c : cases)
    EXPECT_EQ(async_key_down(static_cast<std::int16_t>(c.state)), c.down) << c.state;
  EXPECT_EQ(vk_left_control, 0xA2);
  EXPECT_EQ(vk_right_control, 0xA3);
}

TEST(WindowsInput, CopyShortcutIsGenericCtrlAroundC) {
  constexpr auto strokes = copy_shortcut_strokes();
  // Each pair is a virtual key and whether it goes up. Ctrl goes down first and up last, so C is
  // pressed and released while Ctrl is held.
  const std::pair<std::uint16_t, bool> expected[] = {
      {0x11, false}, {0x43, false}, {0x43, true}, {0x11, true}};
  // The loop indexes expected by the number of strokes, so a wrong count has to stop the test
  // here.
  ASSERT_EQ(strokes.size(), 4u);
  for (size_t i = 0; i < strokes.size(); ++i) {
    EXPECT_EQ(strokes[i].virtual_key, expected[i].first) << i;
    EXPECT_EQ(strokes[i].key_up, expected[i].second) << i;
  }
}

}  // namespace
}  // namespace tovra::platform
