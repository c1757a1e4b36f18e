/*
 * Sends the overlay, permission and onboarding commands through a dispatcher on the headless host
 * and checks three effects: the answer as text, the operations recorded by the main window, and
 * the event lines sent to the page. The overlay flags are process-wide, so they are set to a known
 * start before each test. Commands that need the database find it in the shared state, where a
 * test must put it before the call.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "dispatch_fixture.h"
#include "overlay/overlay.h"
#include "store/database.h"
#include "temp_dir.h"

namespace tovra::app {
namespace {

using host::headless::WindowOperation;
using testing::answer_text;
using testing::AnswerBox;

class OverlayCommandsTest : public testing::DispatchFixture {
 protected:
  // Besides hiding the overlay, this arms the pending first show, which the first
  // notify_frontend_ready of a test uses up.
  void SetUp() override {
    (void)overlay::overlay_visible().exchange(false);
    (void)overlay::initial_show_pending().exchange(true);
    table_ = make_command_table();
  }
  // A command that is not handled fails the expectation, and the box then waits out its limit and
  // yields "error:<no answer>".
  std::string call(const std::string& name, Json args = Json::object()) {
    Dispatcher dispatcher(table_, host_, state_);
    AnswerBox box;
    EXPECT_TRUE(dispatch(dispatcher, name, std::move(args), box)) << name;
    return answer_text(box.wait());
  }
  // Copies the record without clearing it, so operations add up over all calls in a test and an
  // empty list means that nothing has touched the window so far.
  std::vector<WindowOperation> window_operations() {
    std::vector<WindowOperation> operations;
    host_.run_on_ui_and_wait([&] { operations = host_.main_window().operations(); });
    return operations;
  }
  CommandTable table_;
};

TEST_F(OverlayCommandsTest, PermissionCommandsGiveTheirFixedAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"check_accessibility_permission", "ok:false"},
      {"check_screen_recording_permission", "ok:false"},
      {"check_screen_recording_tcc_granted", "ok:false"},
      {"open_accessibility_settings",
       "error:Accessibility settings shortcut is only supported on macOS"},
      {"open_screen_recording_settings",
       "error:Screen recording settings shortcut is only supported on macOS"},
      {"request_screen_recording_access", "ok:null"},
  };
  // The extra key shows that these commands accept arguments they do not read.
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(call(name, {{"ignored", true}}), expected) << name;
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(window_operations().empty());
}

TEST_F(OverlayCommandsTest, SetWindowFrameRejectsAMissingOrMistypedNumberBeforeMoving) {
  // Three of the four numbers are valid here, yet the window must not move: all four are read
  // before the first operation.
  EXPECT_EQ(call("set_window_frame", {{"x", 1}, {"y", 2}, {"width", 3}}),
            "error:invalid args `height` for command `set_window_frame`: command "
            "set_window_frame missing required key height");
  EXPECT_EQ(call("set_window_frame", {{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}}),
            "error:invalid args `x` for command `set_window_frame`: invalid type: string \"1\", "
            "expected f64");
  EXPECT_TRUE(window_operations().empty());
  // Integers and fractions are both accepted as numbers. The position passes through unchanged,
  // even when negative, while the size is clamped: width 0 becomes 1 and height 20000 becomes
  // 10000.
  EXPECT_EQ(call("set_window_frame", {{"x", -5}, {"y", 2.5}, {"width", 0}, {"height", 20000}}),
            "ok:null");
  EXPECT_EQ(window_operations(),
            (std::vector<WindowOperation>{{"set_position", {-5, 2.5}}, {"set_size", {1, 10000}}}));
}

TEST_F(OverlayCommandsTest, FrontendReadyShowsOnceAndHiddenClearsTheFlagSilently) {
  EXPECT_EQ(call("notify_frontend_ready"), "ok:null");
  EXPECT_EQ(call("notify_frontend_ready"), "ok:null");
  // Two ready calls give one event because only the first finds the show pending. The count is
  // still one after notify_overlay_hidden, which changes the flag without telling the page.
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_TRUE(overlay::overlay_visible().load());
  EXPECT_EQ(call("notify_overlay_hidden"), "ok:null");
  EXPECT_FALSE(overlay::overlay_visible().load());
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(OverlayCommandsTest, QuitAndRelaunchAsksForARestart) {
  call("quit_and_relaunch");
  EXPECT_TRUE(host_.restart_requested());
  // A restart is recorded apart from an exit, so no exit status may be set.
  EXPECT_FALSE(host_.exit_status().has_value());
}

TEST_F(OverlayCommandsTest, FinishOnboardingWritesThenResizesAndShows) {
  tovra::testing::TempDir dir;
  auto db = store::open_database(dir.path());
  ASSERT_TRUE(db) << db.error();
  auto shared = std::shared_ptr<store::Database>(std::move(db).value());
  state_.put(shared);

  EXPECT_EQ(call("finish_onboarding"), "ok:null");
  EXPECT_EQ(call("finish_onboarding"), "ok:null");  // an existing value is overwritten
  auto operations = window_operations();
  // Only the first two operations are pinned: the resize must come before the show. At least one
  // more has to follow.
  ASSERT_GE(operations.size(), 3u);
  EXPECT_EQ(operations[0], (WindowOperation{"set_size", {600, 80}}));
  EXPECT_EQ(operations[1], (WindowOperation{"show", {}}));
  ASSERT_EQ(lines().size(), 1u);  // the second finish finds the overlay shown already
  EXPECT_TRUE(lines()[0]["payload"]["selected_text"].is_null());
}

TEST_F(OverlayCommandsTest, FinishOnboardingOnAPoisonedDatabaseNeitherResizesNorShows) {
  tovra::testing::TempDir dir;
  auto db = store::open_database(dir.path());
  ASSERT_TRUE(db) << db.error();
  auto shared = std::shared_ptr<store::Database>(std::move(db).value());
  // Throwing while the lock is held makes its destructor run during unwinding, which is what marks
  // the database as poisoned. The exception is swallowed so that the test can go on to use it.
  try {
    auto lock = shared->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  state_.put(shared);
  EXPECT_EQ(call("finish_onboarding"),
            "error:db lock poisoned: poisoned lock: another task failed inside");
  EXPECT_TRUE(window_operations().empty());
  EXPECT_TRUE(lines().empty());
}

TEST_F(OverlayCommandsTest, FinishOnboardingWithoutADatabaseIsRejected) {
  // No database was put into the shared state, so the call fails while its inputs are read and the
  // body never reaches the window.
  EXPECT_EQ(call("finish_onboarding"),
            "error:state not managed for field `db` on command `finish_onboarding`");
  EXPECT_TRUE(window_operations().empty());
}

}  // namespace
}  // namespace tovra::app
