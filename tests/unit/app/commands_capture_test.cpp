// The two screen-capture commands through the dispatcher: the window is hidden and shown again
// around the picture, but the overlay's flag stays what it was and the page hears nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "dispatch_fixture.h"
#include "images/png_encoder.h"
#include "overlay/overlay.h"

namespace tovra::app {
namespace {

using testing::AnswerBox;

class StillScreen final : public platform::ScreenCapture {
 public:
  Result<std::string> capture_png() override {
    // Twelve bytes cover 2 x 2 pixels at three bytes each, so the encoder gets a complete image
    // and the command has real PNG data to work on.
    return images::encode_png({2, 2, std::string(12, '\x7f')});
  }
};

class CaptureCommands : public testing::DispatchFixture {
 protected:
  void SetUp() override {
    table_ = make_command_table([] { return std::make_unique<StillScreen>(); });
  }
  // The flag is reached through a free function and outlives the fixture, so a value left by one
  // test would be seen by the next one in the same process.
  void TearDown() override { (void)overlay::overlay_visible().exchange(false); }

  // Names are copied and the record is cleared in one task on the UI thread. Each pass of the loop
  // below therefore compares only the operations of its own command.
  std::vector<std::string> window_operations() {
    std::vector<std::string> names;
    host_.run_on_ui_and_wait([&] {
      for (const auto& operation : host_.main_window().operations())
        names.push_back(operation.name);
      host_.main_window().clear_operations();
    });
    return names;
  }
  CommandTable table_;
};

TEST_F(CaptureCommands, LeaveTheOverlayFlagAsItWasAndSendNoEvent) {
  Dispatcher dispatcher(table_, host_, state_);
  for (const char* command : {"capture_screenshot_command", "capture_full_screen_command"}) {
    for (bool visible : {true, false}) {
      (void)overlay::overlay_visible().exchange(visible);
      AnswerBox box;
      ASSERT_TRUE(dispatch(dispatcher, command, Json::object(), box));
      Answer answer = box.wait();
      ASSERT_TRUE(answer) << command << ": " << answer.error();
      EXPECT_EQ(overlay::overlay_visible().load(), visible) << command;
      EXPECT_EQ(window_operations(), (std::vector<std::string>{"hide", "show", "set_focus"}))
          << command;
    }
  }
  // The message is streamed only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(lines().empty()) << "no visibility event: " << to_json_text(lines().front());
}

}  // namespace
}  // namespace tovra::app
