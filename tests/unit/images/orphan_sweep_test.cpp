/*
 * Checks the clean-up that deletes image files no stored message refers to. The first tests call
 * cleanup_orphaned_images directly with a list of referenced paths and compare the returned count
 * with what is left on disk. The SweepTest cases go through a real database, whose messages supply
 * the references, and also check that files stay when those references cannot be read. The last
 * one runs the periodic task with a short interval.
 */
#include "images/orphan_sweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

struct SpellingCase {
  const char* name;
  // The application-data directory as the sweep is given it, and as a stored path spells it.
  std::function<std::string(const fs::path&)> swept_dir, stored_dir;
  const char* stored_name;
  bool kept;
};

// XDG_DATA_HOME written with a doubled slash, a trailing slash or "./" spells every stored path
// that way; the file must survive a sweep whichever spelling either side uses.
TEST(CleanupOrphanedImages, KeepsFilesWhoseReferenceHasTheSameNormalForm) {
  auto plain = [](const fs::path& dir) { return dir.string(); };
  // Rebuilds the path as text, since joining with fs::path would not give the doubled separator:
  // "/tmp/x/tovra" becomes "/tmp/x//tovra".
  auto doubled = [](const fs::path& dir) {
    return dir.parent_path().string() + "//" + dir.filename().string();
  };
  // As a stored path this also yields a doubled slash further on, because "/images/" is appended
  // to it: "tovra//images/a.jpg".
  auto trailing = [](const fs::path& dir) { return dir.string() + "/"; };
  auto dotted = [](const fs::path& dir) {
    return dir.parent_path().string() + "/./" + dir.filename().string();
  };
  const SpellingCase cases[] = {
      {.name = "the same text",
       .swept_dir = plain,
       .stored_dir = plain,
       .stored_name = "a.jpg",
       .kept = true},
      {.name = "stored with a doubled slash",
       .swept_dir = plain,
       .stored_dir = doubled,
       .stored_name = "a.jpg",
       .kept = true},
      {.name = "stored with a trailing slash",
       .swept_dir = plain,
       .stored_dir = trailing,
       .stored_name = "a.jpg",
       .kept = true},
      {.name = "stored with ./",
       .swept_dir = plain,
       .stored_dir = dotted,
       .stored_name = "a.jpg",
       .kept = true},
      {.name = "swept with a doubled slash",
       .swept_dir = doubled,
       .stored_dir = plain,
       .stored_name = "a.jpg",
       .kept = true},
      {.name = "swept with a trailing slash",
       .swept_dir = trailing,
       .stored_dir = dotted,
       .stored_name = "a.jpg",
       .kept = true},
      {.name = "another letter case",
       .swept_dir = plain,
       .stored_dir = plain,
       .stored_name = "A.JPG",
       .kept = false},
      {.name = "another file",
       .swept_dir = doubled,
       .stored_dir = doubled,
       .stored_name = "b.jpg",
       .kept = false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A named level below the temporary directory, so that the spelling helpers have a parent and
    // a last component to take apart.
    fs::path app_data = dir.path() / "tovra";
    fs::path image = put_image(app_data, "a.jpg");
    std::string stored = c.stored_dir(app_data) + "/images/" + c.stored_name;
    // The file on disk is the same a.jpg in every case; only the spelling of the directory or the
    // referenced name changes. A reference to "A.JPG" does not protect it, so names are compared
    // with regard to case.
    auto removed = cleanup_orphaned_images(c.swept_dir(app_data), {stored});
    ASSERT_TRUE(removed) << c.name << ": " << removed.error();
    EXPECT_EQ(fs::exists(image), c.kept) << c.name << " (" << stored << ")";
    EXPECT_EQ(*removed, c.kept ? 0u : 1u) << c.name;
  }
}

TEST(CleanupOrphanedImages, LeavesSubdirectoriesAndRemovesLinksNotTheirTargets) {
  TempDir dir;
  fs::create_directories(images_dir(dir.path()) / "sub");
  test::write_file(images_dir(dir.path()) / "sub" / "inner.jpg", "jpeg");
  test::write_file(dir.path() / "outside.jpg", "keep");
  fs::create_symlink(dir.path() / "outside.jpg", images_dir(dir.path()) / "link.jpg");

  // With no references every plain entry may go, yet the count is 1: the subdirectory is neither
  // entered nor counted.
  auto removed = cleanup_orphaned_images(dir.path(), {});
  ASSERT_TRUE(removed) << removed.error();

  EXPECT_EQ(*removed, 1u) << "the link";
  EXPECT_TRUE(fs::exists(images_dir(dir.path()) / "sub" / "inner.jpg"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(images_dir(dir.path()) / "link.jpg")));
  EXPECT_TRUE(fs::exists(dir.path() / "outside.jpg")) << "a link goes, not what it points to";
}

TEST(CleanupOrphanedImages, CountsEveryFileWhenNothingIsReferenced) {
  TempDir dir;
  // The text file is counted too: the extension gives no protection, so nothing else should be
  // kept in this directory.
  for (const char* name : {"a.jpg", "b.jpg", "c.txt"}) put_image(dir.path(), name);
  auto removed = cleanup_orphaned_images(dir.path(), {});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 3u);
  EXPECT_TRUE(test::files_in(images_dir(dir.path())).empty());
}

TEST(CleanupOrphanedImages, MissingDirectoryIsZeroAndUnlistableIsAnError) {
  TempDir dir;
  // The images directory does not exist until a first image is saved, so its absence is a normal
  // state and not an error.
  auto nothing = cleanup_orphaned_images(dir.path(), {});
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(*nothing, 0u);

  test::write_file(images_dir(dir.path()), "not a directory");
  auto failed = cleanup_orphaned_images(dir.path(), {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("failed to read images directory: ", 0), 0u) << failed.error();
  EXPECT_TRUE(fs::exists(images_dir(dir.path())));
}

TEST(CleanupOrphanedImages, NeverRemovesAnImageWhileItIsBeingWritten) {
  TempDir dir;
  std::string photo = test::png_bytes(test::photo_like_image(600, 600).get());
  std::atomic<bool> saving{true};
  // The sweeper passes no references, so any file it can see may be deleted at any moment,
  // finished images included. The test therefore checks only that each save succeeds, and not that
  // its file is still there afterwards.
  std::thread sweeper([&] {
    while (saving.load()) (void)cleanup_orphaned_images(dir.path(), {});
  });
  std::vector<std::string> failures;
  for (int i = 0; i < 40; ++i) {
    auto saved = save_image(dir.path(), photo);
    if (!saved) failures.push_back(saved.error());
  }
  // Must come before join, or the sweeper's loop would never end.
  saving = false;
  sweeper.join();
  // The streamed part is evaluated only when the check fails, so front() is not reached on an
  // empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " saves failed, the first with "
                                << failures.front();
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

  // Stores one user message whose image_paths column is a JSON array of the given paths. A length
  // above 1 means that an element already follows the bracket, so a comma is needed. Paths are
  // inserted unescaped and must hold no quote or backslash. The database lock is released on
  // return, before the caller starts its sweep.
  void store_message_with(const std::vector<fs::path>& paths) {
    std::string json = "[";
    for (const auto& path : paths) json += (json.size() > 1 ? ",\"" : "\"") + path.string() + "\"";
    json += "]";
    auto connection = db->lock();
    ASSERT_TRUE(connection);
    auto conversation = store::insert_conversation(**connection, std::nullopt, "model");
    ASSERT_TRUE(conversation) << conversation.error();
    const store::StoredMessage message{.role = "user", .content = "look", .image_paths = json};
    auto inserted = store::insert_message(**connection, *conversation, message);
    ASSERT_TRUE(inserted) << inserted.error();
  }

  // Members are built in this order and destroyed in reverse, so the test home is in place before
  // the host is constructed, and the database goes before either of them.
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
    // The inner scope gives the lock back before the sweep. With the table gone the references
    // cannot be queried, and taking that failure for an empty list would delete every image.
    auto connection = db->lock();
    ASSERT_TRUE(connection);
    ASSERT_TRUE((*connection)->execute_batch("DROP TABLE messages"));
  }
  sweep_orphaned_images(host, *db);
  EXPECT_TRUE(fs::exists(orphan));
}

TEST_F(SweepTest, DeletesNothingWhenTheLockIsPoisoned) {
  fs::path orphan = put_image(app_data, "orphan.jpg");
  // The lock is held while the exception unwinds through this block, which is what poisons it. The
  // sweep must then give up instead of going on without references.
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
  // Well inside the two-second interval, so a file missing now could only have been taken by a
  // sweep on the immediate first tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(orphan)) << "the tick due at once belongs to the setup step's pass";
  // Polls for up to 100 * 100 ms = 10 s and stops as soon as the file is gone, which leaves a slow
  // machine room beyond the two seconds.
  for (int i = 0; i < 100 && fs::exists(orphan); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(orphan));
}

}  // namespace
}  // namespace tovra::images
