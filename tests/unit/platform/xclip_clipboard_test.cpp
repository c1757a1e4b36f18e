/*
 * Checks how the X11 clipboard turns a read or a restore into one xclip run, and how it treats
 * what comes back. A fake runner is given its answer first, then the clipboard is called, and the
 * recorded process specs show the arguments, the stream modes and the time limit. Failed reads all
 * end in an empty string, so a caller sees no error.
 */
#include "platform/x11/xclip_clipboard.h"

#include <gtest/gtest.h>

#include "fake_process_runner.h"

namespace tovra::platform {
namespace {

using testing::FakeProcessRunner;

TEST(XclipClipboard, ReadsTheClipboardSelectionThroughAPipe) {
  auto runner = std::make_shared<FakeProcessRunner>();
  runner->answer_output("  text as held\n");
  XclipClipboard clipboard(runner);
  EXPECT_EQ(clipboard.read_text(), "  text as held\n");  // nothing trimmed

  auto specs = runner->specs();
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].program, "xclip");
  EXPECT_EQ(specs[0].arguments, (std::vector<std::string>{"-selection", "clipboard", "-o"}));
  EXPECT_EQ(specs[0].stdin_mode, StreamMode::null_device);
  EXPECT_EQ(specs[0].stdout_mode, StreamMode::piped);
  EXPECT_EQ(specs[0].time_limit, xclip_time_limit);  // a frozen clipboard owner cannot hold it
}

TEST(XclipClipboard, ReadFailuresGiveTheEmptyText) {
  struct Case {
    const char* name;
    Result<ProcessOutput> answer;
  };
  ProcessOutput invalid_utf8;
  // 0xFF cannot occur anywhere in UTF-8, so even the readable "abc" before it must not be
  // returned.
  invalid_utf8.stdout_text = "abc\xff";
  ProcessOutput no_text;  // xclip's answer to an empty or non-text clipboard
  no_text.exit_status = 1;
  no_text.stderr_text = "Error: target STRING not available\n";
  // The first and last cases fail in the runner itself, while the other two are finished runs
  // whose exit status or output rules them out. The array is not const, since each answer is moved
  // into its runner.
  Case cases[] = {
      {"cannot start", error("failed to start xclip: No such file or directory")},
      {"invalid UTF-8", invalid_utf8},
      {"no text", no_text},
      {"owner never answers", error("xclip timed out")},
  };
  for (auto& c : cases) {
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->answer(std::move(c.answer));
    XclipClipboard clipboard(runner);
    EXPECT_EQ(clipboard.read_text(), "") << c.name;
  }
}

TEST(XclipClipboard, RestoreSendsTheTextOnStdinOnlyAndDoesNotHoldTheServingChild) {
  auto runner = std::make_shared<FakeProcessRunner>();
  XclipClipboard clipboard(runner);
  // The text contains something that looks like xclip's own -o option. Sent through stdin it stays
  // plain data and cannot turn the write into a read.
  clipboard.restore_text("secret -o text");

  auto specs = runner->specs();
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].arguments, (std::vector<std::string>{"-selection", "clipboard", "-i"}));
  EXPECT_EQ(specs[0].stdin_mode, StreamMode::piped);
  EXPECT_EQ(specs[0].stdin_text, "secret -o text");
  // xclip -i leaves a child serving the clipboard; piped outputs would stay open with it.
  EXPECT_EQ(specs[0].stdout_mode, StreamMode::null_device);
  EXPECT_EQ(specs[0].stderr_mode, StreamMode::null_device);
  EXPECT_EQ(specs[0].time_limit, xclip_time_limit);
}

}  // namespace
}  // namespace tovra::platform
