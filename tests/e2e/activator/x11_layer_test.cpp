// The Linux layer on a real X server (run under scripts/with-desktop): the key state seen
// through XQueryKeymap, the in-process clipboard saving and giving back what other clients put
// there (xclip stands in for them), the XTest copy reaching a window of our own, and the PRIMARY
// selection with the focused application (a GTK window, an xterm).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "activator/clock.h"
#include "activator/focused_selection.h"
#include "activator/selection_capture.h"
#include "activator/terminal_windows.h"
#include "background_child.h"
#include "fresh_home.h"
#include "platform/keys.h"
#include "platform/primary_selection.h"
#include "platform/process.h"
#include "platform/synthetic_input.h"
#include "platform/x11/x11_clipboard.h"
#include "terminal_window.h"
#include "xclip_tool.h"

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
  std::string wait_for_change(Clipboard& clipboard, const std::string& old) {
    for (int i = 0; i < 250; ++i) {
      std::string now = clipboard.read_text();
      if (now != old) return now;
      std::this_thread::sleep_for(20ms);
    }
    return old;
  }

  // The clipboard left with no owner: we take it over, then our window goes.
  static void empty_the_clipboard() {
    ASSERT_TRUE(testing::XclipTool().put("to be dropped"));
    X11Clipboard owner;
    owner.restore_contents(*owner.save_contents());
  }

  testing::FreshHome home_;
  testing::XclipTool xclip_;
  std::shared_ptr<ProcessRunner> runner_ = make_process_runner();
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

// What another client offered, saved, replaced by a copy, then given back: a later paste gets
// the same data under the same target, and our own reads agree.
TEST_F(X11Layer, ClipboardGivesBackEachTargetAsItWas) {
  std::string picture(300'000, '\0');  // larger than one property: sent piece by piece
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    const char* target;
    std::string data;
  };
  const Case cases[] = {
      {.target = "UTF8_STRING", .data = "plain"},
      {.target = "UTF8_STRING", .data = "  blanks and\nlines\n\n"},
      {.target = "UTF8_STRING", .data = "ünïcödé ✓ -o -i"},
      {.target = "image/png", .data = picture},
      {.target = "text/html", .data = "<b>rich</b> text"},
      {.target = "text/uri-list", .data = "file:///tmp/a%20file\r\n"},
  };
  X11Clipboard clipboard;
  for (const auto& c : cases) {
    ASSERT_TRUE(xclip_.put(c.data, c.target)) << c.target;
    auto saved = clipboard.save_contents();
    bool text = std::string(c.target) == "UTF8_STRING";
    EXPECT_EQ(saved->text(), text ? c.data : "") << c.target;
    ASSERT_TRUE(xclip_.put("the copied selection"));
    EXPECT_EQ(clipboard.read_text(), "the copied selection");

    clipboard.restore_contents(*saved);
    EXPECT_EQ(xclip_.get(c.target), c.data) << c.target;
    auto targets = xclip_.targets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), c.target), targets.end()) << c.target;
    EXPECT_EQ(clipboard.read_text(), text ? c.data : "") << c.target;
    // Saved again while we own it: what we serve is kept, not read back through the server.
    EXPECT_EQ(clipboard.save_contents()->text(), text ? c.data : "") << c.target;
  }
}

TEST_F(X11Layer, AnEmptyClipboardIsGivenBackEmpty) {
  empty_the_clipboard();
  X11Clipboard clipboard;
  auto saved = clipboard.save_contents();
  EXPECT_EQ(saved->text(), "");
  ASSERT_TRUE(xclip_.put("the copied selection"));
  clipboard.restore_contents(*saved);
  EXPECT_EQ(testing::XclipTool().get(), std::nullopt) << "no owner, so nothing to paste";
  EXPECT_EQ(clipboard.read_text(), "");
}

// Data past the limit cannot be given back; the copy is then left in place rather than an
// empty text written over the clipboard.
TEST_F(X11Layer, DataPastTheSaveLimitIsNotReplacedByNothing) {
  ASSERT_TRUE(xclip_.put(std::string(clipboard_save_limit + 1, 'x'), "image/bmp"));
  X11Clipboard clipboard;
  auto saved = clipboard.save_contents();
  EXPECT_EQ(saved->text(), "");
  ASSERT_TRUE(xclip_.put("the copied selection"));
  clipboard.restore_contents(*saved);
  EXPECT_EQ(xclip_.get(), "the copied selection");
}

TEST_F(X11Layer, CopyShortcutReachesTheFocusedWindowAndTheCaptureRestoresTheClipboard) {
  testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, "  selected in our window "});
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.read_line(20s), "ready");

  X11Clipboard clipboard;
  auto input = open_synthetic_input();
  ASSERT_TRUE(input.ok()) << input.error();

  // A loaded machine can deliver the first shortcut before the window has settled on its focus;
  // the shortcut is sent again then, as a user would press it again.
  ASSERT_TRUE(xclip_.put("before"));
  std::string copied = "before";
  for (int attempt = 0; attempt < 3 && copied == "before"; ++attempt) {
    (*input)->send_copy_shortcut();
    copied = wait_for_change(clipboard, "before");
  }
  EXPECT_EQ(copied, "  selected in our window ");

  ASSERT_TRUE(xclip_.put("previous text"));
  activator::SystemClock clock;
  auto captured = activator::capture_selected_text_via_copy(clipboard, **input, clock);
  EXPECT_EQ(captured.selected_text, "selected in our window");
  EXPECT_EQ(xclip_.get(), "previous text");
}

// Whose the selection is, decided on the focused window's application: a GTK window's own
// selection, a terminal's, and a terminal's left behind when another window takes the focus.
TEST_F(X11Layer, PrimarySelectionBelongsToTheFocusedApplicationOnlyWhileItSelected) {
  auto primary = open_primary_selection();
  ASSERT_TRUE(primary.ok()) << primary.error();
  auto owned_by_focused = [&] {
    auto focused = (*primary)->focused_client();
    auto owner = (*primary)->selection_owner();
    return focused && owner && activator::same_client(*owner, focused->identity);
  };

  {
    testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, "a GTK selection"});
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.read_line(20s), "ready");
    auto focused = (*primary)->focused_client();
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->class_names,
              (std::vector<std::string>{"tovra-selection-window", "Tovra-selection-window"}));
    EXPECT_FALSE(activator::is_terminal(focused->class_names));
    EXPECT_TRUE(owned_by_focused());
    EXPECT_EQ((*primary)->read_text(), "a GTK selection");
  }

  testing::TerminalWindow terminal(home_.root(), "a terminal line");
  ASSERT_TRUE(terminal.wait_until_running());
  ASSERT_TRUE(terminal.select_line());
  std::string text;  // the line, with its line break
  for (int i = 0; i < 100 && text.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    text = (*primary)->read_text().value_or("");
  }
  EXPECT_EQ(text, "a terminal line\n");
  auto focused = (*primary)->focused_client();
  ASSERT_TRUE(focused.has_value());
  EXPECT_EQ(focused->class_names, (std::vector<std::string>{"xterm", "XTerm"}));
  EXPECT_TRUE(activator::is_terminal(focused->class_names));
  EXPECT_TRUE(owned_by_focused());

  testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, "no selection", "--unselected"});
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.read_line(20s), "ready");
  EXPECT_TRUE((*primary)->selection_owner().has_value()) << "the terminal keeps its selection";
  EXPECT_FALSE(owned_by_focused());
}

TEST_F(X11Layer, PrimarySelectionInLatin1IsReadAsUtf8) {
  ProcessSpec spec;
  spec.program = "xclip";
  spec.arguments = {"-selection", "primary", "-t", "STRING", "-i"};
  spec.stdin_mode = StreamMode::piped;
  spec.stdin_text = "caf\xe9 cr\xe8me";
  spec.stdout_mode = StreamMode::null_device;
  spec.stderr_mode = StreamMode::null_device;
  ASSERT_TRUE(runner_->run(spec).ok());
  auto primary = open_primary_selection();
  ASSERT_TRUE(primary.ok()) << primary.error();
  std::optional<std::string> text;
  for (int i = 0; i < 100 && !text; ++i) {
    text = (*primary)->read_text();
    if (!text) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(text, "caf\u00e9 cr\u00e8me");
}

}  // namespace
}  // namespace tovra::platform
