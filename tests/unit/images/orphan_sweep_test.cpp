#include "images/orphan_sweep.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "host/headless/headless_host.h"
#include "image_fixtures.h"
#include "images/image_store.h"
#include "store/conversation_store.h"

namespace tovra::images {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

fs::path put_image(const fs::path& app_data, const std::string& name) {
  fs::create_directories(images_dir(app_data));
  test::write_file(images_dir(app_data) / name, "jpeg");
  return images_dir(app_data) / name;
}

TEST(CleanupOrphanedImages, KeepsExactMatchesOnlyAndLeavesSubdirectories) {
  TempDir dir;
  fs::path kept = put_image(dir.path(), "kept.jpg");
  fs::path other_case = put_image(dir.path(), "case.jpg");
  fs::path other_spelling = put_image(dir.path(), "spelling.jpg");
  put_image(dir.path(), "orphan.jpg");
  fs::create_directories(images_dir(dir.path()) / "sub");
  test::write_file(images_dir(dir.path()) / "sub" / "inner.jpg", "jpeg");
  test::write_file(dir.path() / "outside.jpg", "keep");
  fs::create_symlink(dir.path() / "outside.jpg", images_dir(dir.path()) / "link.jpg");

  std::string spelled = (images_dir(dir.path()) / "." / "spelling.jpg").string();
  std::string upper = images_dir(dir.path()).string() + "/CASE.JPG";
  auto removed = cleanup_orphaned_images(dir.path(), {kept.string(), upper, spelled});
  ASSERT_TRUE(removed) << removed.error();

  EXPECT_EQ(*removed, 4u) << "case.jpg, spelling.jpg, orphan.jpg and the link";
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(other_case));
  EXPECT_FALSE(fs::exists(other_spelling));
  EXPECT_TRUE(fs::exists(images_dir(dir.path()) / "sub" / "inner.jpg"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(images_dir(dir.path()) / "link.jpg")));
  EXPECT_TRUE(fs::exists(dir.path() / "outside.jpg")) << "a link goes, not what it points to";
}

TEST(CleanupOrphanedImages, CountsEveryFileWhenNothingIsReferenced) {
  TempDir dir;
  for (const char* name : {"a.jpg", "b.jpg", "c.txt"}) put_image(dir.path(), name);
  auto removed = cleanup_orphaned_images(dir.path(), {});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 3u);
  EXPECT_TRUE(test::files_in(images_dir(dir.path())).empty());
}

TEST(CleanupOrphanedImages, MissingDirectoryIsZeroAndUnlistableIsAnError) {
  TempDir dir;
  auto nothing = cleanup_orphaned_images(dir.path(), {});
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(*nothing, 0u);

  test::write_file(images_dir(dir.path()), "not a directory");
  auto failed = cleanup_orphaned_images(dir.path(), {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("failed to read images directory: ", 0), 0u) << failed.error();
  EXPECT_TRUE(fs::exists(images_dir(dir.path())));
}

// The sweep against a real database in the headless host's data directory.
class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = host.app_data_dir();
    ASSERT_TRUE(dir) << dir.error();
    app_data = *dir;
    auto opened = store::open_database(app_data);
    ASSERT_TRUE(opened) << opened.error();
    db = std::move(opened).value();
  }

  void store_message_with(const std::vector<fs::path>& paths) {
    std::string json = "[";
    for (const auto& path : paths) json += (json.size() > 1 ? ",\"" : "\"") + path.string() + "\"";
    json += "]";
    auto connection = db->lock();
    ASSERT_TRUE(connection);
    auto conversation = store::insert_conversation(**connection, std::nullopt, "model");
    ASSERT_TRUE(conversation) << conversation.error();
    store::NewMessage message{"user", "look", std::nullopt, json, std::nullopt};
    auto inserted = store::insert_message(**connection, *conversation, message);
    ASSERT_TRUE(inserted) << inserted.error();
  }

  test::TestHome test_home;
  host::headless::HeadlessHost host;
  fs::path app_data;
  std::unique_ptr<store::Database> db;
};

TEST_F(SweepTest, RemovesWhatNoStoredMessageNames) {
  fs::path referenced = put_image(app_data, "referenced.jpg");
  fs::path orphan = put_image(app_data, "orphan.jpg");
  store_message_with({referenced});
  sweep_orphaned_images(host, *db);
  EXPECT_TRUE(fs::exists(referenced));
  EXPECT_FALSE(fs::exists(orphan));
}

TEST_F(SweepTest, DeletesNothingWhenTheQueryFails) {
  fs::path orphan = put_image(app_data, "orphan.jpg");
  {
    auto connection = db->lock();
    ASSERT_TRUE(connection);
    ASSERT_TRUE((*connection)->execute_batch("DROP TABLE messages"));
  }
  sweep_orphaned_images(host, *db);
  EXPECT_TRUE(fs::exists(orphan));
}

TEST_F(SweepTest, DeletesNothingWhenTheLockIsPoisoned) {
  fs::path orphan = put_image(app_data, "orphan.jpg");
  try {
    auto connection = db->lock();
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  sweep_orphaned_images(host, *db);
  EXPECT_TRUE(fs::exists(orphan));
}

TEST_F(SweepTest, HourlyTaskSkipsItsFirstTickThenSweeps) {
  fs::path orphan = put_image(app_data, "orphan.jpg");
  start_orphaned_image_cleanup_task(host, *db, std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(orphan)) << "the tick due at once belongs to the setup step's pass";
  for (int i = 0; i < 100 && fs::exists(orphan); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(orphan));
}

}  // namespace
}  // namespace tovra::images
