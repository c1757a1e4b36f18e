// The history commands when something underneath has failed: a poisoned Database lock, a
// poisoned conversation-context lock, an application-data directory that cannot be resolved.
// Each is answered with its text; nothing is half done and the process goes on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_table.h"
#include "engine/conversation_history.h"
#include "host/headless/headless_host.h"
#include "store/conversation_store.h"
#include "store/database.h"

// The context lock is poisoned the one way it can be in the program: an allocation that fails
// while a holder copies the messages. The test's allocator fails once when asked to.
namespace {
// Calls the history command handlers through the command table, on a real database in a temporary
// directory, and breaks one dependency per test. SetUp puts the Database and the
// ConversationHistory into the SharedState that call() hands to the handlers. The fixture keeps
// pointers to the same two objects, so a test can poison a lock that the handlers will meet and
// check the result from outside. The flag below arms the replaced operator new; being
// thread_local, it cannot make an allocation on another thread fail.
thread_local bool fail_next_allocation = false;
}

void* operator new(std::size_t size) {
  if (fail_next_allocation) {
    // Cleared before the throw, so one request gives one failure and the code that handles the
    // exception can allocate again.
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, but operator new must return a usable pointer even for size 0, so
  // one byte is requested.
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
// The pair is malloc and free, which the compiler cannot see through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
  std::free(memory);
}
// Sized deletes have to reach free as well, because the memory came from malloc.
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#pragma GCC diagnostic pop

namespace tovra::app {
namespace {

namespace fs = std::filesystem;
constexpr const char* poisoned = "poisoned lock: another task failed inside";

class HistoryFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-history-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // Variables that were not set are left out of the list. TearDown unsets both names first and
    // then restores the listed ones, so an unset variable ends up unset again.
    for (const char* name : {"HOME", "XDG_DATA_HOME"})
      if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
    fs::create_directories(root_ / "home");
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Resolved after the variables are changed, so it lies under root_. The copy stays usable when
    // a test later breaks the environment.
    data_dir_ = *host_.app_data_dir();
    auto db = store::open_database(data_dir_);
    ASSERT_TRUE(db) << db.error();
    db_ = std::shared_ptr<store::Database>(std::move(db).value());
    state_.put(db_);
    state_.put(history_);
    table_ = make_command_table();
  }
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    for (const auto& [name, value] : saved_env_) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(root_);
  }

  // The name must be in the table, as the result of find is dereferenced directly.
  Answer call(const char* name, Json args) {
    Invocation invocation(name, std::move(args), host_, state_);
    return table_.find(name)->handler(invocation);
  }
  std::string save(const Json& image_paths = nullptr) {
    Json message = {{"role", "user"}, {"content", "look"}, {"image_paths", image_paths}};
    auto saved = call("save_conversation", {{"model", "m"}, {"messages", Json::array({message})}});
    EXPECT_TRUE(saved) << saved.error();
    return saved ? (*saved)["conversation_id"].get<std::string>() : "";
  }
  // The exception leaves the scope while the guard is alive, so the guard is destroyed during
  // unwinding; that marks the lock as poisoned for later holders.
  void poison_database_lock() {
    try {
      auto held = db_->lock();
      throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
  }
  // What the file holds, read through a connection of its own.
  size_t stored_messages() {
    // A second Database has its own lock, so the count can be read while the one in db_ is
    // poisoned.
    auto other = store::open_database(data_dir_);
    if (!other) return 0;
    auto connection = (*other)->lock();
    auto list = store::list_conversation_summaries(**connection, std::nullopt);
    size_t count = 0;
    for (const auto& summary : *list) count += static_cast<size_t>(summary.message_count);
    return count;
  }

  fs::path root_, data_dir_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
  host::headless::HeadlessHost host_;
  SharedState state_;
  CommandTable table_;
  std::shared_ptr<store::Database> db_;
  std::shared_ptr<engine::ConversationHistory> history_ =
      std::make_shared<engine::ConversationHistory>();
};

TEST_F(HistoryFailures, APoisonedDatabaseLockIsAnsweredByEveryCommandAndChangesNothing) {
  std::string id = save();
  poison_database_lock();
  const std::pair<const char*, Json> calls[] = {
      {"save_conversation", {{"model", "m"}, {"messages", Json::array()}}},
      {"persist_message", {{"conversationId", id}, {"role", "user"}, {"content", "more"}}},
      {"list_conversations", Json::object()},
      {"load_conversation", {{"conversationId", id}}},
      {"delete_conversation", {{"conversationId", id}}},
  };
  for (const auto& [name, args] : calls) {
    auto answer = call(name, args);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), poisoned) << name;
  }
  // The one message is from save(): the refused commands neither added a message nor deleted the
  // conversation.
  EXPECT_EQ(stored_messages(), 1u);
  EXPECT_EQ(history_->epoch(), 0u) << "a refused load leaves the context alone";
}

TEST_F(HistoryFailures, LoadWithAPoisonedContextLockIsAnsweredAndTheStoreGoesOn) {
  std::string id = save();
  // The context needs content first. Copying an empty vector allocates nothing, so the armed
  // failure would strike some later allocation instead of the copy.
  ASSERT_TRUE(history_->append_turn_if_epoch(0, {"user", "kept", std::nullopt},
                                             {"assistant", "kept too", std::nullopt}));
  auto copy_failing = [this] {
    fail_next_allocation = true;
    (void)history_->snapshot();
  };
  // The exception leaves snapshot() while it holds the context lock, which poisons that lock.
  EXPECT_THROW(copy_failing(), std::bad_alloc);

  auto loaded = call("load_conversation", {{"conversationId", id}});
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), poisoned);
  // The epoch moves although the load is answered with an error, unlike a load refused at the
  // Database lock, which leaves it at 0.
  EXPECT_EQ(history_->epoch(), 1u);
  auto listed = call("list_conversations", Json::object());
  ASSERT_TRUE(listed) << "the Database lock was released: " << listed.error();
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(HistoryFailures, DeleteWithAnUnresolvableDataDirectoryDeletesTheRowsAndKeepsTheFiles) {
  std::vector<fs::path> images = {data_dir_ / "images" / "a.jpg", data_dir_ / "images" / "b.jpg"};
  fs::create_directories(data_dir_ / "images");
  for (const fs::path& image : images) std::ofstream(image) << "jpeg";
  std::string id = save(Json::array({images[0].string(), images[1].string()}));

  // With XDG_DATA_HOME unset and HOME relative, neither variable gives an absolute path. TearDown
  // puts both back.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "relative/home", 1);
  auto deleted = call("delete_conversation", {{"conversationId", id}});
  // The command reports the failure although the rows are already gone, as the checks below show;
  // only the image files are left behind.
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(),
            "failed to resolve app data dir: no home directory: neither XDG_DATA_HOME nor HOME is "
            "an absolute path");
  auto listed = call("list_conversations", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(stored_messages(), 0u);
  for (const fs::path& image : images) EXPECT_TRUE(fs::exists(image)) << image;
}

}  // namespace
}  // namespace tovra::app
