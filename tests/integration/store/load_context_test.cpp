// load_conversation and the engine's conversation context: the context ends up holding exactly
// the loaded roles and texts (no images), the epoch moves even for an unknown id, and a failed
// load leaves the context alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/command.h"
#include "app/command_table.h"
#include "engine/conversation_history.h"
#include "host/headless/headless_host.h"
#include "store/database.h"

namespace tovra::app {
namespace {

namespace fs = std::filesystem;

// Calls the command handlers in-process on a real database in a temporary directory and compares
// the conversation context before and after a load. state_ and the fixture share one Database and
// one ConversationHistory, so what a handler changes shows in history_->snapshot(), and a lock
// poisoned through db_ is the one the handler meets. Each test starts with an empty context at
// epoch 0; appending a turn keeps the epoch, while a load that gets through replaces the messages
// and adds one.
class LoadContext : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-load-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "home");
    setenv("HOME", (root_ / "home").c_str(), 1);
    auto db = store::open_database(root_ / "data");
    ASSERT_TRUE(db) << db.error();
    db_ = std::shared_ptr<store::Database>(std::move(db).value());
    state_.put(db_);
    state_.put(history_);
    table_ = make_command_table();
  }
  void TearDown() override { fs::remove_all(root_); }

  Answer call(const char* name, Json args) {
    Invocation invocation(name, std::move(args), host_, state_);
    return table_.find(name)->handler(invocation);
  }

  fs::path root_;
  host::headless::HeadlessHost host_;
  SharedState state_;
  CommandTable table_;
  std::shared_ptr<store::Database> db_;
  std::shared_ptr<engine::ConversationHistory> history_ =
      std::make_shared<engine::ConversationHistory>();
};

TEST_F(LoadContext, ReplacesTheContextWithTheStoredRolesAndTexts) {
  // The quoted text, image path and thinking text are there to show that they do not reach the
  // context, which takes role and content alone.
  auto saved = call("save_conversation", Json::parse(R"({"model": "m", "messages": [
      {"role": "user", "content": "look", "quoted_text": "q", "image_paths": ["/i/a.jpg"]},
      {"role": "assistant", "content": "seen", "thinking_content": "t"}]})"));
  ASSERT_TRUE(saved) << saved.error();
  // An older turn in the context tells replacing from appending: if the load appended, the
  // snapshot would hold four messages and not two.
  ASSERT_TRUE(history_->append_turn_if_epoch(0, {"user", "old", std::nullopt},
                                             {"assistant", "old answer", std::nullopt}));

  auto loaded = call("load_conversation", {{"conversationId", (*saved)["conversation_id"]}});
  ASSERT_TRUE(loaded) << loaded.error();
  // image_paths comes back as a string holding JSON text, not as a JSON array.
  EXPECT_EQ((*loaded)[0]["image_paths"], "[\"/i/a.jpg\"]");
  auto [context, epoch] = history_->snapshot();
  EXPECT_EQ(context, (std::vector<engine::ModelMessage>{{"user", "look", std::nullopt},
                                                        {"assistant", "seen", std::nullopt}}));
  EXPECT_EQ(epoch, 1u);

  // An unknown id counts as a successful load of no messages, so it empties the context and moves
  // the epoch from 1 to 2.
  ASSERT_TRUE(call("load_conversation", {{"conversationId", "no-such-id"}}));
  auto [emptied, later_epoch] = history_->snapshot();
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(later_epoch, 2u);
}

TEST_F(LoadContext, AFailedLoadLeavesTheContextAndEpochAlone) {
  ASSERT_TRUE(history_->append_turn_if_epoch(0, {"user", "kept", std::nullopt},
                                             {"assistant", "kept too", std::nullopt}));
  try {
    // Throwing while the guard is alive poisons the Database lock, so the load below fails before
    // it can touch the context.
    auto held = db_->lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  auto loaded = call("load_conversation", {{"conversationId", "any"}});
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "poisoned lock: another task failed inside");
  auto [context, epoch] = history_->snapshot();
  EXPECT_EQ(context.size(), 2u);
  EXPECT_EQ(epoch, 0u);
}

}  // namespace
}  // namespace tovra::app
