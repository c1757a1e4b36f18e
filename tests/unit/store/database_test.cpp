/*
 * Checks how the database file is opened, upgraded, taken over from its old place under the home
 * folder, and locked. Opening is tested on real files in the fixture's folders, while the order of
 * renames, copies and removals is tested on a set of names in memory, where chosen steps can fail.
 * The lock tests show that an exception thrown by a holder closes the database to later users, and
 * how the callers pass that error on.
 */
#include "store/database.h"

#include <fstream>
#include <map>
#include <stdexcept>

#include "store/legacy_move.h"
#include "store_fixture.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are created first. The temporary stream closes at the end of its
// statement, so the bytes are written when the function returns.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

using DatabaseOpen = StoreTest;

TEST_F(DatabaseOpen, CreatesDirectorySchemaAndAddedColumnsLeavingHomeAlone) {
  auto db = open();
  ASSERT_TRUE(db);
  // The rows come back joined by bars. The sqlite_autoindex entries are made by SQLite itself for
  // the text primary keys, one for each table.
  EXPECT_EQ(query("SELECT name FROM sqlite_master ORDER BY name"),
            "app_config|conversations|idx_conversations_updated|idx_messages_conversation|"
            "messages|sqlite_autoindex_app_config_1|sqlite_autoindex_conversations_1|"
            "sqlite_autoindex_messages_1");
  EXPECT_EQ(query("SELECT name FROM pragma_table_info('messages')"),
            "id|conversation_id|role|content|quoted_text|created_at|image_paths|thinking_content");
  EXPECT_EQ(query("PRAGMA journal_mode"), "wal");
  // With no old file to move, opening must not create the old folder either.
  EXPECT_FALSE(fs::exists(home_ / ".tovra"));
}

TEST_F(DatabaseOpen, AddsOnlyTheMissingColumnsToAnOlderFile) {
  // The extra columns are put at the end of the messages table before it is opened. An added
  // column goes last, so a file that already has thinking_content ends up with image_paths after
  // it, the other way round from a new file.
  struct Case {
    const char* extra_columns;
    const char* columns_after;
  } cases[] = {
      {.extra_columns = "",
       .columns_after =
           "id|conversation_id|role|content|quoted_text|created_at|image_paths|thinking_content"},
      {.extra_columns = ", thinking_content TEXT",
       .columns_after =
           "id|conversation_id|role|content|quoted_text|created_at|thinking_content|image_paths"},
      {.extra_columns = ", image_paths TEXT",
       .columns_after =
           "id|conversation_id|role|content|quoted_text|created_at|image_paths|thinking_content"},
  };
  for (const auto& c : cases) {
    // Starts each case with an empty folder, as the tables are created without IF NOT EXISTS and
    // would clash with those of the case before.
    fs::remove_all(data_dir_);
    fs::create_directories(data_dir_);
    query(std::string("CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT, model TEXT "
                      "NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, meta "
                      "TEXT); CREATE TABLE messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT "
                      "NULL, role TEXT NOT NULL, content TEXT NOT NULL, quoted_text TEXT, "
                      "created_at INTEGER NOT NULL") +
          c.extra_columns +
          "); INSERT INTO conversations VALUES ('c', 't', 'm', 1, 1, NULL);"
          "INSERT INTO messages (id, conversation_id, role, content, created_at) "
          "VALUES ('m', 'c', 'user', 'hi', 1);");
    ASSERT_TRUE(open());
    EXPECT_EQ(query("SELECT name FROM pragma_table_info('messages')"), c.columns_after);
    // In SQL, joining anything with NULL gives NULL, so each column is first replaced by a visible
    // word. The old row must survive the upgrade with both columns unset, hence NULLNULL.
    EXPECT_EQ(query("SELECT coalesce(image_paths, 'NULL') || coalesce(thinking_content, 'NULL') "
                    "FROM messages"),
              "NULLNULL");
  }
}

TEST_F(DatabaseOpen, ReopeningAnUpToDateFileChangesNoSchema) {
  ASSERT_TRUE(open());
  // SQLite raises this number with each schema change, so an equal value after the second open
  // shows that no table was altered again.
  std::string version = query("PRAGMA schema_version");
  ASSERT_TRUE(open());
  EXPECT_EQ(query("PRAGMA schema_version"), version);
}

TEST_F(DatabaseOpen, ReportsTheCauseWhenItCannotOpen) {
  // A plain file stands where a parent folder is needed, so the data folder cannot be created. The
  // expected message is built from the error code and thus follows the platform's wording.
  write_file(root_.path() / "file", "x");
  auto under_file = open_database(root_.path() / "file" / "app");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), std::make_error_code(std::errc::not_a_directory).message());

  // 4096 bytes of x have no SQLite header. The file exists and can be read, and still has to be
  // refused with SQLite's own message.
  write_file(data_dir_ / "tovra.db", std::string(4096, 'x'));
  auto not_a_database = open_database(data_dir_);
  ASSERT_FALSE(not_a_database);
  EXPECT_EQ(not_a_database.error(), "file is not a database");
}

TEST_F(DatabaseOpen, MovesTheLegacyFileWithItsWalOnlyWhenNoDatabaseExists) {
  fs::path legacy_dir = home_ / ".tovra";
  fs::create_directories(legacy_dir);
  {
    // A legacy database with one conversation still in its write-ahead log.
    sqlite3* raw = nullptr;
    sqlite3_open((legacy_dir / "tovra.db").c_str(), &raw);
    // Without automatic checkpoints the table and the row stay in the log and do not move into the
    // main file while the connection is open.
    sqlite3_exec(raw,
                 "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                 "CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT, model TEXT NOT "
                 "NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, meta TEXT);"
                 "INSERT INTO conversations VALUES ('old', 'Old', 'm', 1, 1, NULL);",
                 nullptr, nullptr, nullptr);
    // Snapshot both files while the row lives in the log only, then put them back after the
    // close has checkpointed and removed the log.
    fs::copy_file(legacy_dir / "tovra.db", root_.path() / "db-copy");
    fs::copy_file(legacy_dir / "tovra.db-wal", root_.path() / "wal-copy");
    // Closing the last connection writes the log into the main file and deletes the log, which is
    // why both copies had to be taken before this.
    sqlite3_close(raw);
    fs::copy_file(root_.path() / "db-copy", legacy_dir / "tovra.db",
                  fs::copy_options::overwrite_existing);
    // No overwrite option is needed, as the close has removed the log; a log still there would
    // make this copy throw.
    fs::copy_file(root_.path() / "wal-copy", legacy_dir / "tovra.db-wal");
    // The shm file is just an index of the log that SQLite can build again, so none is left beside
    // the restored pair.
    fs::remove(legacy_dir / "tovra.db-shm");
  }
  ASSERT_TRUE(open());
  // The row exists in the log alone, so finding it proves that the log moved together with the
  // main file.
  EXPECT_EQ(query("SELECT id FROM conversations"), "old");
  EXPECT_TRUE(fs::is_directory(legacy_dir));
  EXPECT_FALSE(fs::exists(legacy_dir / "tovra.db"));
  EXPECT_FALSE(fs::exists(legacy_dir / "tovra.db-wal"));

  // Both present: the legacy file is never looked at again.
  write_file(legacy_dir / "tovra.db", "legacy bytes");
  // The database now exists, so the moved conversation must still be there and the new bytes in
  // the old place must stay untouched.
  ASSERT_TRUE(open());
  EXPECT_EQ(query("SELECT id FROM conversations"), "old");
  std::ifstream legacy(legacy_dir / "tovra.db");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(legacy), {}), "legacy bytes");
}

// File operations over a set of names, with chosen failures, recording each call.
struct FakeFiles {
  // Keyed by the full path. Looking up a path that is not listed adds it as false, so it counts as
  // absent.
  std::map<std::string, bool> present;
  // Each flag makes every call of its kind fail, whichever file it is for.
  bool rename_fails = false, copy_fails = false;
  std::vector<std::string> calls;

  // The functions capture this, so the object has to stay in place for as long as the returned
  // operations are used. Checking whether a file is there leaves no entry in calls; renames,
  // copies and removals do.
  FileOps ops() {
    FileOps ops;
    ops.attributes_readable = [this](const fs::path& p) { return present[p.string()]; };
    ops.rename = [this](const fs::path& from, const fs::path& to) {
      // Written down before the outcome is decided, so failed attempts appear in the list too.
      calls.push_back("rename " + from.string() + " " + to.string());
      if (rename_fails) return false;
      present[from.string()] = false;
      present[to.string()] = true;
      return true;
    };
    ops.copy = [this](const fs::path& from, const fs::path& to) {
      calls.push_back("copy " + from.string() + " " + to.string());
      if (copy_fails) return false;
      // The source stays present after a copy, so taking it away is a step of its own that a test
      // can see.
      present[to.string()] = true;
      return true;
    };
    ops.remove = [this](const fs::path& p) {
      calls.push_back("remove " + p.string());
      present[p.string()] = false;
      return true;
    };
    return ops;
  }
};

TEST(LegacyMove, RenamesElseCopiesAndDeletesOnlyAfterACopy) {
  // The files go in the order database, log, shm, and each one is finished before the next begins.
  // A failed rename is followed by a copy, and the source is removed after a copy that worked.
  // When the copy fails as well, nothing is removed, so the old data remains, and the log is still
  // tried. An absent shm file causes no calls.
  struct Case {
    const char* name;
    bool rename_fails, copy_fails, has_shm;
    std::vector<std::string> calls;
  } cases[] = {
      {.name = "rename works",
       .rename_fails = false,
       .copy_fails = false,
       .has_shm = false,
       .calls = {"rename /h/.tovra/tovra.db /d/tovra.db",
                 "rename /h/.tovra/tovra.db-wal /d/tovra.db-wal"}},
      {.name = "rename fails",
       .rename_fails = true,
       .copy_fails = false,
       .has_shm = true,
       .calls = {"rename /h/.tovra/tovra.db /d/tovra.db", "copy /h/.tovra/tovra.db /d/tovra.db",
                 "remove /h/.tovra/tovra.db", "rename /h/.tovra/tovra.db-wal /d/tovra.db-wal",
                 "copy /h/.tovra/tovra.db-wal /d/tovra.db-wal", "remove /h/.tovra/tovra.db-wal",
                 "rename /h/.tovra/tovra.db-shm /d/tovra.db-shm",
                 "copy /h/.tovra/tovra.db-shm /d/tovra.db-shm", "remove /h/.tovra/tovra.db-shm"}},
      {.name = "copy fails too",
       .rename_fails = true,
       .copy_fails = true,
       .has_shm = false,
       .calls = {"rename /h/.tovra/tovra.db /d/tovra.db", "copy /h/.tovra/tovra.db /d/tovra.db",
                 "rename /h/.tovra/tovra.db-wal /d/tovra.db-wal",
                 "copy /h/.tovra/tovra.db-wal /d/tovra.db-wal"}},
  };
  for (const auto& c : cases) {
    FakeFiles files;
    files.rename_fails = c.rename_fails;
    files.copy_fails = c.copy_fails;
    files.present = {{"/h/.tovra/tovra.db", true},
                     {"/h/.tovra/tovra.db-wal", true},
                     {"/h/.tovra/tovra.db-shm", c.has_shm}};
    // The profile folder is /h, so the old files are looked for under /h/.tovra and keep their
    // names in /d.
    move_legacy_database("/d/tovra.db", fs::path("/h"), files.ops());
    EXPECT_EQ(files.calls, c.calls) << c.name;
  }
}

TEST(LegacyMove, DoesNothingWithoutAProfileFolderOrLegacyFileOrWhenTheDatabaseExists) {
  // Each case breaks one of the three conditions for a move and leaves the other two met, so each
  // is shown to stop the move by itself.
  struct Case {
    const char* name;
    std::optional<fs::path> profile;
    bool database_present, legacy_present;
  } cases[] = {
      {.name = "no profile folder",
       .profile = std::nullopt,
       .database_present = false,
       .legacy_present = true},
      {.name = "no legacy file",
       .profile = fs::path("/h"),
       .database_present = false,
       .legacy_present = false},
      {.name = "database exists",
       .profile = fs::path("/h"),
       .database_present = true,
       .legacy_present = true},
  };
  for (const auto& c : cases) {
    FakeFiles files;
    // The old log is present in each case: alone, without the old database file beside it, it must
    // not be moved.
    files.present = {{"/d/tovra.db", c.database_present},
                     {"/h/.tovra/tovra.db", c.legacy_present},
                     {"/h/.tovra/tovra.db-wal", true}};
    move_legacy_database("/d/tovra.db", c.profile, files.ops());
    EXPECT_TRUE(files.calls.empty()) << c.name;
  }
}

using DatabaseLock = StoreTest;

TEST_F(DatabaseLock, AHolderThatFailsPoisonsItForEveryLaterUser) {
  auto db = open();
  ASSERT_TRUE(db);
  // The exception leaves the block while held is alive, so the lock is given up by stack unwinding
  // and not by a normal end of scope. That is what marks it as poisoned; a holder that returns
  // normally does not.
  try {
    auto held = db->lock();
    ASSERT_TRUE(held);
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  // Locking again returns an error and does not block or throw, and the mark is still there for
  // the two calls that follow.
  auto again = db->lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  auto paths = referenced_image_paths(*db);
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(), "poisoned lock: another task failed inside");
  // The onboarding write puts its own prefix before the lock's message, while the image path query
  // above passes the message on as it is.
  auto onboarding = write_onboarding_complete(*db);
  ASSERT_FALSE(onboarding);
  EXPECT_EQ(onboarding.error(), "db lock poisoned: poisoned lock: another task failed inside");
}

TEST_F(DatabaseLock, OnboardingWriteOverwritesAndReportsAFailedWrite) {
  auto db = open();
  ASSERT_TRUE(db);
  // One row holds the key that is about to be written and the other must stay as it is. The write
  // then happens twice, first over 'welcome' and then over its own value, so an existing key must
  // not count as a conflict.
  query("INSERT INTO app_config VALUES ('onboarding_stage', 'welcome'), ('other', 'x')");
  ASSERT_TRUE(write_onboarding_complete(*db));
  ASSERT_TRUE(write_onboarding_complete(*db));
  EXPECT_EQ(query("SELECT key || '=' || value FROM app_config ORDER BY key"),
            "onboarding_stage=complete|other=x");

  // With the table gone the lock can still be taken and the statement fails, which gives a
  // different prefix from a poisoned lock.
  query("DROP TABLE app_config");
  auto failed = write_onboarding_complete(*db);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "db write failed: no such table: app_config");
}

}  // namespace
}  // namespace tovra::store
