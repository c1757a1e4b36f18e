// The real executable under Xvfb (scripts/with-desktop): a double tap of Ctrl, typed through
// xdotool, opens the overlay quoting the text selected in the focused application (a window of
// our own, an xterm running a program) and leaves the clipboard as it was; a terminal is never
// sent Ctrl+C, and another application's old selection is never quoted; a double tap while the
// overlay is shown hides it without touching the clipboard. The quote is observed where it ends
// up: in the request the page sends to a chat service on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "background_child.h"
#include "clipboard_owner.h"
#include "fresh_home.h"
#include "loopback_chat_service.h"
#include "platform/process.h"
#include "terminal_window.h"
#include "xclip_tool.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using platform::ProcessSpec;

// Both presses held 30 ms, 130 ms apart.
const std::vector<std::string> double_tap = {"keydown", "ctrl",  "sleep", "0.03",    "keyup",
                                             "ctrl",    "sleep", "0.1",   "keydown", "ctrl",
                                             "sleep",   "0.03",  "keyup", "ctrl"};

class OverlayGesture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-desktop)";
    ::setenv("TOVRA_API_KEY", "sk-or-v1-e2e-test-key", 1);
    ::setenv("TOVRA_API_BASE_URL", service_.base_url().c_str(), 1);
    ::unsetenv("TOVRA_SUPPORTED_AI_MODELS");
    ::unsetenv("TOVRA_SYSTEM_PROMPT");
    app_ = std::make_unique<testing::BackgroundChild>(std::vector<std::string>{TOVRA_EXECUTABLE});
    ASSERT_TRUE(app_->started());
    // The overlay shows itself once the page has loaded; put it away to begin from hidden.
    ASSERT_TRUE(wait_for_overlay(true)) << "the overlay never showed at start-up";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_for_overlay(false)) << "Escape did not hide the overlay";
  }
  void TearDown() override {
    if (app_) app_->stop();
  }

  int xdotool(std::vector<std::string> arguments) {
    ProcessSpec spec;
    spec.program = "xdotool";
    spec.arguments = std::move(arguments);
    auto output = runner_->run(spec);
    return output.ok() ? output->exit_status : -1;
  }

  bool overlay_visible() {
    return xdotool({"search", "--onlyvisible", "--name", "^Idrevan Plenx$"}) == 0;
  }

  // Whether the keyboard's focus is the overlay's: keys typed before the window manager moved it
  // go to the application that had it, as they would for a user.
  bool overlay_focused() {
    ProcessSpec spec;
    spec.program = "xdotool";
    spec.arguments = {"getwindowfocus", "getwindowname"};
    auto output = runner_->run(spec);
    return output.ok() && output->exit_status == 0 && output->stdout_text == "Idrevan Plenx\n";
  }

  // Polls the window's state (shown means mapped and focused); a hang guard, not a timing.
  bool wait_for_overlay(bool visible) {
    for (int i = 0; i < 300; ++i) {
      if (overlay_visible() == visible && (!visible || overlay_focused())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Types a question into the shown overlay and returns the request the page sent for it.
  std::string ask(const std::string& question, size_t request) {
    if (xdotool({"type", "--delay", "20", question}) != 0) return {};
    if (xdotool({"key", "Return"}) != 0) return {};
    return service_.wait_for_body(request, 20s);
  }

  // The request's last user message, for failure messages (the system prompt is long).
  static std::string user_part(const std::string& body) {
    return body.substr(std::min(body.size(), body.rfind(R"("role":"user")")));
  }

  static bool quoted_nothing(const std::string& body, const std::string& question) {
    return body.find(R"({"role":"user","content":")" + question + R"("})") != std::string::npos;
  }

  std::shared_ptr<platform::ProcessRunner> runner_ = platform::make_process_runner();
  testing::XclipTool clipboard_;
  testing::FreshHome home_;
  testing::LoopbackChatService service_;
  std::unique_ptr<testing::BackgroundChild> app_;
};

TEST_F(OverlayGesture, OpensQuotingTheSelectionThenHidesWithoutTouchingTheClipboard) {
  testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, "  words picked in another app "});
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.read_line(20s), "ready");
  ASSERT_TRUE(clipboard_.put("what the user had copied"));
  unsigned long copied_by = testing::clipboard_owner();

  ASSERT_EQ(xdotool(double_tap), 0);
  ASSERT_TRUE(wait_for_overlay(true)) << "the gesture did not open the overlay";
  EXPECT_EQ(clipboard_.get(), "what the user had copied");
  EXPECT_EQ(testing::clipboard_owner(), copied_by)
      << "the window's own selection was read: nothing copied, nothing given back";

  // The page quotes the selection in the request it sends for the typed question.
  ASSERT_EQ(xdotool({"type", "--delay", "20", "explain this"}), 0);
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  std::string body = service_.wait_for_body(1, 20s);
  EXPECT_NE(body.find("words picked in another app"), std::string::npos) << body;
  EXPECT_EQ(body.find("  words picked in another app "), std::string::npos) << "not trimmed";
  EXPECT_NE(body.find("explain this"), std::string::npos) << body;

  // Shown: the gesture hides the overlay and sends no copy, so the clipboard keeps its owner.
  unsigned long owner = testing::clipboard_owner();
  ASSERT_NE(owner, 0u);
  std::this_thread::sleep_for(700ms);  // past the pause after the first gesture
  ASSERT_EQ(xdotool(double_tap), 0);
  EXPECT_TRUE(wait_for_overlay(false)) << "the gesture did not hide the overlay";
  EXPECT_EQ(testing::clipboard_owner(), owner);
  EXPECT_EQ(clipboard_.get(), "what the user had copied");
}

// An application that does not export its selection is copied from: the clipboard held an
// image, the selection is quoted and the image is what a later paste gets.
TEST_F(OverlayGesture, GivesBackAnImageThatWasOnTheClipboard) {
  std::string png = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 5000; ++i) png += static_cast<char>(i % 256);
  testing::BackgroundChild window(
      {TOVRA_SELECTION_WINDOW, "words beside a picture", "--no-primary"});
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.read_line(20s), "ready");
  ASSERT_TRUE(clipboard_.put(png, "image/png"));

  ASSERT_EQ(xdotool(double_tap), 0);
  ASSERT_TRUE(wait_for_overlay(true)) << "the gesture did not open the overlay";
  EXPECT_EQ(clipboard_.get("image/png"), png);
  EXPECT_EQ(clipboard_.get(), std::nullopt) << "no text came back in the image's place";

  ASSERT_EQ(xdotool({"type", "--delay", "20", "what is this"}), 0);
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  std::string body = service_.wait_for_body(1, 20s);
  EXPECT_NE(body.find("words beside a picture"), std::string::npos) << body;
}

// Copied from an application that does not export its selection, no quote either way: blanks
// are copied and the clipboard given back; a selection equal to the clipboard's text shows no
// change, so nothing is given back and nothing needs to be.
TEST_F(OverlayGesture, OpensWithoutAQuoteForABlankOrUnchangedSelection) {
  struct Case {
    const char* name;
    const char* selection;
    const char* clipboard;
  };
  const Case cases[] = {
      {.name = "blank selection", .selection = "   ", .clipboard = "kept text"},
      {.name = "selection equal to the clipboard",
       .selection = "same words",
       .clipboard = "same words"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, c.selection, "--no-primary"});
    ASSERT_TRUE(window.started()) << c.name;
    ASSERT_EQ(window.read_line(20s), "ready") << c.name;
    ASSERT_TRUE(clipboard_.put(c.clipboard)) << c.name;
    std::this_thread::sleep_for(700ms);  // past the pause after the last gesture

    ASSERT_EQ(xdotool(double_tap), 0) << c.name;
    ASSERT_TRUE(wait_for_overlay(true)) << c.name << ": the gesture did not open the overlay";
    EXPECT_EQ(clipboard_.get(), c.clipboard) << c.name;
    ASSERT_EQ(xdotool({"type", "--delay", "20", "a question"}), 0) << c.name;
    ASSERT_EQ(xdotool({"key", "Return"}), 0) << c.name;
    std::string body = service_.wait_for_body(i + 1, 20s);
    EXPECT_NE(body.find(R"({"role":"user","content":"a question"})"), std::string::npos)
        << c.name << ": the question alone, without a quote: "
        << body.substr(std::min(body.size(), body.rfind(R"("role":"user")")));

    xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_for_overlay(false)) << c.name;
  }
}

// The terminal's selection is quoted from PRIMARY, and the program it runs goes on running: no
// Ctrl+C reached it, and the clipboard still has its owner.
TEST_F(OverlayGesture, QuotesATerminalsSelectionWithoutInterruptingItsProgram) {
  testing::TerminalWindow terminal(home_.root(), "words shown in a terminal");
  ASSERT_TRUE(terminal.wait_until_running());
  ASSERT_TRUE(clipboard_.put("what the user had copied"));
  unsigned long copied_by = testing::clipboard_owner();
  ASSERT_TRUE(terminal.select_line());
  std::this_thread::sleep_for(300ms);  // past the triple click, so it is no first Ctrl tap

  ASSERT_EQ(xdotool(double_tap), 0);
  ASSERT_TRUE(wait_for_overlay(true)) << "the gesture did not open the overlay";
  std::string body = ask("what does it say", 1);
  EXPECT_NE(body.find("words shown in a terminal"), std::string::npos) << user_part(body);
  EXPECT_TRUE(terminal.program_running()) << "the terminal's program was interrupted";
  EXPECT_EQ(clipboard_.get(), "what the user had copied");
  EXPECT_EQ(testing::clipboard_owner(), copied_by);
}

// Another application's selection is left where it is: a terminal with the focus gets no Ctrl+C
// and quotes nothing; a window with no selection of its own quotes nothing either.
TEST_F(OverlayGesture, NeverQuotesAnotherApplicationsSelection) {
  testing::TerminalWindow terminal(home_.root(), "old words in a terminal");
  ASSERT_TRUE(terminal.wait_until_running());
  ASSERT_TRUE(clipboard_.put("what the user had copied"));

  {
    testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, "selected in another window"});
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.read_line(20s), "ready");
    ASSERT_TRUE(terminal.activate());
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool(double_tap), 0);
    ASSERT_TRUE(wait_for_overlay(true)) << "the gesture did not open the overlay";
    EXPECT_TRUE(quoted_nothing(ask("first question", 1), "first question"))
        << "a terminal quoted another window's selection";
    EXPECT_TRUE(terminal.program_running()) << "the terminal's program was interrupted";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_for_overlay(false));
  }

  ASSERT_TRUE(terminal.select_line());
  testing::BackgroundChild window(
      {TOVRA_SELECTION_WINDOW, "nothing selected here", "--unselected"});
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.read_line(20s), "ready");
  std::this_thread::sleep_for(700ms);  // past the pause after the last gesture
  ASSERT_EQ(xdotool(double_tap), 0);
  ASSERT_TRUE(wait_for_overlay(true)) << "the gesture did not open the overlay";
  EXPECT_TRUE(quoted_nothing(ask("second question", 2), "second question"))
      << "the terminal's old selection was quoted for a window without one";
  EXPECT_TRUE(terminal.program_running());
  EXPECT_EQ(clipboard_.get(), "what the user had copied");
}

TEST_F(OverlayGesture, CtrlCThenCtrlVCountsAsADoubleTap) {
  testing::BackgroundChild window({TOVRA_SELECTION_WINDOW, "copied by the user"});
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.read_line(20s), "ready");
  ASSERT_EQ(xdotool({"keydown", "ctrl", "key", "c", "keyup", "ctrl", "sleep", "0.1", "keydown",
                     "ctrl", "key", "v", "keyup", "ctrl"}),
            0);
  EXPECT_TRUE(wait_for_overlay(true));
  EXPECT_EQ(clipboard_.get(), "copied by the user");
}

}  // namespace
}  // namespace tovra
