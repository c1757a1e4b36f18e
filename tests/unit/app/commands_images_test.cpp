/*
 * Looks up image and capture commands in the real command table and calls their handlers directly
 * on the test thread, without a dispatcher. Each call builds an Invocation over the fixture's host
 * and shared state and returns the answer at once. The tests compare those answers with the files
 * found under the host's data directory, and the last of the file tests removes the environment
 * variables from which that directory is resolved.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "host/headless/headless_host.h"
#include "image_fixtures.h"
#include "images/image_store.h"
#include "util/base64.h"

namespace tovra::app {
namespace {

namespace fs = std::filesystem;

class StillScreen final : public platform::ScreenCapture {
 public:
  // These three bytes are no valid image. The one successful capture here only compares their
  // base64 form, so nothing has to parse them.
  Result<std::string> capture_png() override { return std::string("png"); }
};

class ImageCommandsTest : public ::testing::Test {
 protected:
  ImageCommandsTest() {
    table = make_command_table([] { return std::make_unique<StillScreen>(); });
  }

  // An unknown name becomes an error answer, so a misspelt command fails the calling test with a
  // message instead of dereferencing null.
  Answer call(const std::string& name, Json args) {
    const Command* command = table.find(name);
    if (!command) return error("no command " + name);
    Invocation invocation(name, std::move(args), host, state);
    return command->handler(invocation);
  }
  // Dereferenced unchecked, so it may be called only while the data directory can be resolved. The
  // test that unsets both variables does not use it.
  fs::path app_data() { return *host.app_data_dir(); }

  // Declared before the host, so it is constructed first and destroyed after it.
  images::test::TestHome test_home;
  host::headless::HeadlessHost host;
  SharedState state;
  CommandTable table;
};

TEST_F(ImageCommandsTest, SaveImageCommandAnswersThePathOrTheFailureText) {
  std::string png = images::test::png_bytes(images::test::solid_image(5, 5, {9, 9, 9}).get());
  auto saved = call("save_image_command", {{"imageDataBase64", base64_encode(png)}});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(saved->is_string());
  EXPECT_EQ(fs::path(saved->get<std::string>()).parent_path(), images::images_dir(app_data()));

  auto refused = call("save_image_command", {{"imageDataBase64", "not base64!"}});
  ASSERT_FALSE(refused);
  // rfind with position 0 can match only at the start, which makes this a prefix check; the reason
  // after the prefix is left open.
  EXPECT_EQ(refused.error().rfind("failed to decode base64: ", 0), 0u) << refused.error();

  auto missing = call("save_image_command", {{"image_data_base64", base64_encode(png)}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("imageDataBase64"), std::string::npos) << missing.error();
}

TEST_F(ImageCommandsTest, RemoveAndCleanupAnswerNullAndACount) {
  std::string png = images::test::png_bytes(images::test::solid_image(5, 5, {9, 9, 9}).get());
  // The same bytes saved three times must give three separate files: the first is removed by path,
  // the second is kept as referenced, and the third is the one orphan that cleanup counts.
  auto first = images::save_image(app_data(), png);
  auto second = images::save_image(app_data(), png);
  auto third = images::save_image(app_data(), png);
  ASSERT_TRUE(first && second && third);

  auto removed = call("remove_image_command", {{"path", *first}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->is_null());
  EXPECT_FALSE(fs::exists(*first));

  // The file really exists, so the refusal below comes from its location and not from a missing
  // file.
  images::test::write_file(app_data() / "tovra.db", "db");
  auto outside = call("remove_image_command", {{"path", (app_data() / "tovra.db").string()}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "path is outside the images directory");

  auto count = call("cleanup_orphaned_images_command", {{"referencedPaths", {*second}}});
  ASSERT_TRUE(count) << count.error();
  EXPECT_TRUE(count->is_number());
  EXPECT_EQ(*count, 1);
  EXPECT_TRUE(fs::exists(*second));
  EXPECT_FALSE(fs::exists(*third));
}

TEST_F(ImageCommandsTest, EveryFileCommandReportsAnUnresolvableDataDirectory) {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // The arguments are well formed for each command, so the failure that surfaces is the directory
  // and not argument reading.
  const std::pair<const char*, Json> calls[] = {
      {"save_image_command", {{"imageDataBase64", "AAAA"}}},
      {"remove_image_command", {{"path", "/tmp/x.jpg"}}},
      {"cleanup_orphaned_images_command", {{"referencedPaths", Json::array()}}},
      {"capture_full_screen_command", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    auto answer = call(name, args);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().rfind("failed to resolve app data dir: ", 0), 0u)
        << name << ": " << answer.error();
  }
}

TEST_F(ImageCommandsTest, ScreenshotCommandAnswersBase64) {
  auto answer = call("capture_screenshot_command", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, base64_encode("png"));
}

}  // namespace
}  // namespace tovra::app
