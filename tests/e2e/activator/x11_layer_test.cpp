// The Linux layer on a real X server (run under scripts/with-desktop): the key state seen
// through XQueryKeymap, xclip round trips, and the XTest copy reaching a window of our own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "activator/clock.h"
#include "activator/selection_capture.h"
#include "background_child.h"
#include "fresh_home.h"
#include "platform/keys.h"
#include "platform/posix/process.h"
#include "platform/synthetic_input.h"
#include "platform/x11/xclip_clipboard.h"

namespace tovra::platform {
namespace {

using namespace std::chrono_literals;

class X11Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-desktop)";
  }

  void xdotool(std::vector<std::string> arguments) {
    ProcessSpec spec;
    spec.program = "xdotool";
    spec.arguments = std::move(arguments);
    auto output = runner_->run(spec);
    ASSERT_TRUE(output.ok()) << output.error();
    ASSERT_EQ(output->exit_status, 0) << output->stderr_text;
  }

  // Reads until the clipboard holds something other than `old` (a hang guard, not a timing).
  std::string wait_for_change(XclipClipboard& clipboard, const std::string& old) {
    for (int i = 0; i < 250; ++i) {
      std::string now = clipboard.read_text();
      if (now != old) return now;
      std::this_thread::sleep_for(20ms);
    }
    return old;
  }

  testing::FreshHome home_;
  std::shared_ptr<PosixProcessRunner> runner_ = std::make_shared<PosixProcessRunner>();
};

TEST_F(X11Layer, KeyStateSeesEitherCtrlKey) {
  auto keys = open_keyboard_state();
  ASSERT_TRUE(keys.ok()) << keys.error();
  EXPECT_FALSE((*keys)->control_down());
  for (const char* key : {"Control_L", "Control_R"}) {
    xdotool({"keydown", key});
    EXPECT_TRUE((*keys)->control_down()) << key;
    xdotool({"keyup", key});
    EXPECT_FALSE((*keys)->control_down()) << key;
  }
  xdotool({"keydown", "shift"});
  EXPECT_FALSE((*keys)->control_down()) << "other keys are not Ctrl";
  xdotool({"keyup", "shift"});
}

TEST_F(X11Layer, XclipRoundTripKeepsTheTextExactly) {
  XclipClipboard clipboard(runner_);
  for (std::string text : {"plain", "  blanks and\nlines\n\n", "ünïcödé ✓ -o -i", ""}) {
    clipboard.restore_text(text);  // returns although xclip's child stays to serve the text
    EXPECT_EQ(clipboard.read_text(), text);
  }
}

TEST_F(X11Layer, CopyShortcutReachesTheFocusedWindowAndTheCaptureRestoresTheClipboard) {
  testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, "  selected in our window "});
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.read_line(20s), "ready");

  XclipClipboard clipboard(runner_);
  auto input = open_synthetic_input();
  ASSERT_TRUE(input.ok()) << input.error();

  // A loaded machine can deliver the first shortcut before the window has settled on its focus;
  // the shortcut is sent again then, as a user would press it again.
  clipboard.restore_text("before");
  std::string copied = "before";
  for (int attempt = 0; attempt < 3 && copied == "before"; ++attempt) {
    (*input)->send_copy_shortcut();
    copied = wait_for_change(clipboard, "before");
  }
  EXPECT_EQ(copied, "  selected in our window ");

  clipboard.restore_text("previous text");
  activator::SystemClock clock;
  auto captured = activator::capture_selected_text_via_copy(clipboard, **input, clock);
  EXPECT_EQ(captured.selected_text, "selected in our window");
  EXPECT_EQ(clipboard.read_text(), "previous text");
}

}  // namespace
}  // namespace tovra::platform
