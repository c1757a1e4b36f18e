/*
 * Runs the screen capture flow against a headless host and a fake screen and checks the order of
 * effects: hide the window, wait, capture, show, focus. The fixture's hooks record window
 * operations and emitted lines under one mutex, and its accessors first let the UI thread catch
 * up, so a test reads a settled list. The fake screen notes the time of the capture, which is
 * compared with the times of the window operations. Further tests cover failed captures, the
 * overlay flag and the stored JPEG.
 */
#include "images/screen_capture_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "host/headless/headless_host.h"
#include "image_fixtures.h"
#include "images/image_store.h"
#include "overlay/overlay.h"
#include "util/base64.h"

namespace tovra::images {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Hands out a fixed picture or failure and notes when it was asked and what the window was
// doing at that moment.
class FakeScreen final : public platform::ScreenCapture {
 public:
  explicit FakeScreen(Result<std::string> answer) : answer_(std::move(answer)) {}
  // Gives the same answer at each call, so one fake can serve several captures in a test. The time
  // is that of the latest call.
  Result<std::string> capture_png() override {
    ++calls;
    captured_at = Clock::now();
    return answer_;
  }
  std::atomic<int> calls = 0;
  Clock::time_point captured_at;

 private:
  Result<std::string> answer_;
};

// The headless host with its window operations and emitted lines, each with its time.
class CaptureFlowTest : public ::testing::Test {
 protected:
  struct Operation {
    std::string name;
    Clock::time_point at;
  };

  // Called while the fixture is still being built, to initialise host. The lambdas keep this and
  // touch the recording members later, from whichever thread the host calls them on, hence the
  // lock in both.
  host::headless::HeadlessHost::Hooks hooks() {
    host::headless::HeadlessHooks hooks;
    hooks.window_observer = [this](const host::headless::WindowOperation& operation) {
      std::lock_guard lock(mutex_);
      operations_.push_back({operation.name, Clock::now()});
    };
    hooks.sink = [this](const Json& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    return hooks;
  }

  // Waits until every task posted so far has run on the UI thread.
  std::vector<Operation> operations() {
    host.run_on_ui_and_wait([] {});
    // Locked only after the wait: a hook that runs during the wait needs the same mutex, and
    // holding it here would block both sides.
    std::lock_guard lock(mutex_);
    return operations_;
  }
  std::vector<std::string> operation_names() {
    std::vector<std::string> names;
    for (const auto& operation : operations()) names.push_back(operation.name);
    return names;
  }
  size_t emitted() {
    host.run_on_ui_and_wait([] {});
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

  test::TestHome test_home;
  // The mutex and both lists must stay declared above host. Members are built in order and
  // destroyed in reverse, so the hooks never see a list that does not exist yet or is already
  // gone.
  std::mutex mutex_;
  std::vector<Operation> operations_;
  std::vector<Json> lines_;
  host::headless::HeadlessHost host{hooks()};
};

TEST_F(CaptureFlowTest, HidesWaitsCapturesThenShowsAndFocusesWithoutEvents) {
  FakeScreen screen(std::string("png bytes"));
  // Taken before the call, so the measured span covers everything up to the capture and can only
  // be longer than the delay itself. A slow machine can't make the check below fail.
  const Clock::time_point called_at = Clock::now();
  auto base64 = capture_screenshot(host, screen);
  ASSERT_TRUE(base64) << base64.error();
  EXPECT_EQ(*base64, base64_encode("png bytes"));

  auto done = operations();
  ASSERT_EQ(operation_names(), (std::vector<std::string>{"hide", "show", "set_focus"}));
  // The wait starts once the hide is posted, not once the UI thread has run it.
  EXPECT_GE(screen.captured_at - called_at, capture_hide_delay) << "captured before the wait";
  // Index 1 is the "show", which the ASSERT on the names above has established. The window may
  // come back only once the picture is taken.
  EXPECT_GE(done[1].at, screen.captured_at);
  EXPECT_EQ(emitted(), 0u) << "the page hears of no hide or show";
}

TEST_F(CaptureFlowTest, LeavesTheOverlayFlagAsItFoundIt) {
  auto picture = test::solid_image(64, 48, {20, 40, 60});
  // A real PNG, because the full screen path decodes the picture, unlike the plain screenshot,
  // which is content with any bytes.
  FakeScreen screen(test::png_bytes(picture.get()));
  DecodeBudget budget;
  // Both start values are needed: a flow that simply set the flag to true or to false at the end
  // would pass one of them.
  for (bool visible : {true, false}) {
    overlay::overlay_visible().store(visible);
    ASSERT_TRUE(capture_screenshot(host, screen));
    operations();  // the hide and the show have run
    EXPECT_EQ(overlay::overlay_visible().load(), visible) << "screenshot";
    ASSERT_TRUE(capture_full_screen(host, screen, budget));
    operations();
    EXPECT_EQ(overlay::overlay_visible().load(), visible) << "full screen";
  }
}

TEST_F(CaptureFlowTest, RestoresTheWindowAfterAFailedCapture) {
  FakeScreen screen(error("failed to capture screen: no display"));
  DecodeBudget budget;
  // Binds the budget so that both captures have the same signature and can go through one loop.
  auto full_screen = [&budget](host::Host& app, platform::ScreenCapture& screen) {
    return capture_full_screen(app, screen, budget);
  };
  for (auto capture :
       std::vector<std::function<Result<std::string>(host::Host&, platform::ScreenCapture&)>>{
           capture_screenshot, full_screen}) {
    auto result = capture(host, screen);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "failed to capture screen: no display");
  }
  // Three operations for each of the two failed captures: the show and the focus must follow the
  // hide even when there is no picture.
  EXPECT_EQ(operation_names(),
            (std::vector<std::string>{"hide", "show", "set_focus", "hide", "show", "set_focus"}));
}

// The 3840x2160 picture comes back as 1920x1080, half of each side, so the proportions are kept.
// Decoding the stored file also proves that it is a JPEG.
TEST_F(CaptureFlowTest, FullScreenStoresTheBoundedJpeg) {
  auto picture = test::solid_image(3840, 2160, {20, 40, 60});
  FakeScreen screen(test::png_bytes(picture.get()));
  DecodeBudget budget;
  auto path = capture_full_screen(host, screen, budget);
  ASSERT_TRUE(path) << path.error();
  auto app_data = host.app_data_dir();
  ASSERT_TRUE(app_data);
  EXPECT_EQ(fs::path(*path).parent_path(), images_dir(*app_data));
  auto jpeg = test::decode_jpeg(test::read_file(*path));
  EXPECT_EQ(jpeg.width, 1920);
  EXPECT_EQ(jpeg.height, 1080);
  EXPECT_EQ(operation_names(), (std::vector<std::string>{"hide", "show", "set_focus"}));
}

TEST_F(CaptureFlowTest, FullScreenWithoutADataDirectoryNeverHides) {
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "relative/home", 1);
  FakeScreen screen(std::string("png bytes"));
  DecodeBudget budget;
  // The environment changes after the fixture has built the host, so the directory has to be
  // resolved during this call, and before the hide: a failure here must leave window and screen
  // untouched.
  auto path = capture_full_screen(host, screen, budget);
  ASSERT_FALSE(path);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(path.error().rfind("failed to resolve app data dir: ", 0), 0u) << path.error();
  EXPECT_EQ(screen.calls, 0);
  EXPECT_TRUE(operations().empty());
}

}  // namespace
}  // namespace tovra::images
