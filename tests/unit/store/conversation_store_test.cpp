/*
 * Runs the conversation and message queries against a real SQLite database and checks the SQL they
 * send, the rows they leave and the errors they report. Each test gets a database opened by the
 * fixture and reaches it through connection(), which takes the database lock once and keeps it.
 * Rows are mostly put in through the store's own functions; plain SQL serves where a test needs a
 * trigger or values those functions would not write. Exact statement texts and error messages are
 * part of what is checked, so a change of wording or indentation in the queries fails here.
 */
#include "store/conversation_store.h"

#include <algorithm>

#include "store_fixture.h"

namespace tovra::store {
namespace {

// Opens the database for each test and holds its lock from the first use of connection() until the
// test object is destroyed.
class ConversationStore : public StoreTest {
 protected:
  void SetUp() override {
    // open() belongs to the base fixture, so the base has to be set up first. If opening fails,
    // the assertion keeps the test body from running with a null db_.
    StoreTest::SetUp();
    db_ = open();
    ASSERT_TRUE(db_);
  }

  Connection& connection() {
    // The lock is taken on the first call only; later calls reuse it and do not try to lock again.
    // The first star below opens the optional, the second goes from the lock to the connection.
    if (!held_) held_.emplace(db_->lock().value());
    return **held_;
  }

  std::unique_ptr<Database> db_;
  // Declared after db_, so it is destroyed before it and the lock is released while the database
  // still exists.
  std::optional<Database::Lock> held_;
};

// Leaves the quoted text, image paths and thinking content at their defaults, so a test sets just
// the ones it is about.
StoredMessage text_message(std::string role, std::string content) {
  return StoredMessage{.role = std::move(role), .content = std::move(content)};
}

// Builds the leading blanks of the expected SQL, where the count matters because whole texts are
// compared. The count must not be negative, as the cast would turn it into a huge length.
std::string indent(int blanks) {
  return std::string(static_cast<std::size_t>(blanks), ' ');
}

TEST_F(ConversationStore, SendsEachStatementExactlyAsWritten) {
  std::vector<std::string> sent;
  // SQLite calls the lambda when a statement starts to run. It has to be a plain C function
  // pointer, so the lambda captures nothing and the vector reaches it through the context pointer.
  sqlite3_trace_v2(
      connection().native(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* statement, void*) {
        // sqlite3_sql gives the text with its ?1 placeholders and not the bound values, so fresh
        // ids and times do not disturb the comparison.
        static_cast<std::vector<std::string>*>(out)->push_back(
            sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
      },
      &sent);
  // Both ways of inserting a message share this head, but the VALUES line after it is indented by
  // 9 blanks in the single insert and by 13 in the batch.
  const std::string insert_columns =
      "INSERT INTO messages (id, conversation_id, role, content, quoted_text, image_paths, "
      "thinking_content, created_at)\n";
  const std::string values8 = "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
  const std::string touch = "UPDATE conversations SET updated_at = ?1 WHERE id = ?2";
  const std::string list_head =
      "SELECT c.id, c.title, c.model, c.updated_at,\n" + indent(24) +
      "(SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id)\n" + indent(17) +
      "FROM conversations c\n";
  const std::string list_order = indent(17) + "ORDER BY c.updated_at DESC";

  // Each case runs one operation, which must succeed, and lists the statements it sends in order.
  // The batch wraps its inserts and a single update of the conversation in one transaction. A
  // search of one blank counts as no search, so its statement has no WHERE.
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::vector<std::string> statements;
  } cases[] = {
      {.name = "insert_conversation",
       .run = [&] { return insert_conversation(connection(), std::nullopt, "m").ok(); },
       .statements = {"INSERT INTO conversations (id, title, model, created_at, updated_at)\n" +
                      indent(9) + "VALUES (?1, ?2, ?3, ?4, ?5)"}},
      {.name = "insert_message",
       .run =
           [&] {
             // A message needs an existing conversation. Creating one sends an INSERT of its own,
             // which is cleared so that the list holds just what the operation under test sends.
             auto id = insert_conversation(connection(), "t", "m");
             sent.clear();
             return insert_message(connection(), *id, text_message("user", "hi")).ok();
           },
       .statements = {insert_columns + indent(9) + values8, touch}},
      {.name = "save_messages_transaction",
       .run =
           [&] {
             auto id = insert_conversation(connection(), "t", "m");
             sent.clear();
             return save_messages_transaction(connection(), *id, {text_message("user", "a")}).ok();
           },
       .statements = {"BEGIN DEFERRED", insert_columns + indent(13) + values8, touch, "COMMIT"}},
      {.name = "load_messages_query",
       .run = [&] { return load_messages_query(connection(), "x").ok(); },
       .statements =
           {"SELECT id, role, content, quoted_text, image_paths, thinking_content, created_at\n" +
            indent(9) + "FROM messages\n" + indent(9) + "WHERE conversation_id = ?1\n" + indent(9) +
            "ORDER BY created_at ASC"}},
      {.name = "list without search",
       .run = [&] { return list_conversation_summaries(connection(), std::string(" ")).ok(); },
       .statements = {list_head + list_order}},
      {.name = "list with search",
       .run = [&] { return list_conversation_summaries(connection(), std::string("a")).ok(); },
       .statements = {list_head + indent(17) + "WHERE instr(lower(c.title), lower(?1)) > 0\n" +
                      list_order}},
      {.name = "referenced_image_paths",
       .run = [&] { return referenced_image_paths(connection()).ok(); },
       .statements = {"SELECT image_paths FROM messages WHERE image_paths IS NOT NULL"}},
      {.name = "update_conversation_title",
       .run = [&] { return update_conversation_title(connection(), "x", "t").ok(); },
       .statements = {"UPDATE conversations SET title = ?1, updated_at = ?2 WHERE id = ?3"}},
      {.name = "delete_conversation_row",
       .run = [&] { return delete_conversation_row(connection(), "x").ok(); },
       .statements = {"DELETE FROM conversations WHERE id = ?1"}},
  };
  for (const auto& c : cases) {
    // Drops what the case before left behind.
    sent.clear();
    EXPECT_TRUE(c.run()) << c.name;
    EXPECT_EQ(sent, c.statements) << c.name;
  }
}

TEST_F(ConversationStore, BatchSaveStoresAllOrNothing) {
  auto id = insert_conversation(connection(), "t", "m");
  ASSERT_TRUE(id);
  std::string updated_before = query("SELECT updated_at FROM conversations");
  // The trigger lets the first message of the batch in and refuses the second, so the failure
  // comes when one row has already been inserted. Without a rollback that row would remain.
  query(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON messages WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'boom refused'); END");
  auto failed =
      save_messages_transaction(connection(), *id,
                                {text_message("user", "first"), text_message("assistant", "boom"),
                                 text_message("user", "c")});
  ASSERT_FALSE(failed);
  // The error is the text given to RAISE, passed on without a prefix.
  EXPECT_EQ(failed.error(), "boom refused");
  EXPECT_EQ(query("SELECT count(*) FROM messages"), "0");
  // The conversation must not look changed by a batch that was not stored.
  EXPECT_EQ(query("SELECT updated_at FROM conversations"), updated_before);

  // The connection is usable again: the failed batch left no transaction open.
  ASSERT_TRUE(save_messages_transaction(connection(), *id, {text_message("user", "ok")}));
  EXPECT_EQ(query("SELECT content FROM messages"), "ok");
}

TEST_F(ConversationStore, BatchSharesOneInstantAndLoadsInInsertionOrder) {
  auto id = insert_conversation(connection(), "t", "m");
  ASSERT_TRUE(id);
  std::vector<StoredMessage> batch;
  // Roles alternate, beginning with user for 0. All 30 rows get the same created_at, so the ORDER
  // BY on that column cannot tell them apart, and the loaded order still has to be the order of
  // insertion.
  for (int i = 0; i < 30; ++i)
    batch.push_back(text_message(i % 2 ? "assistant" : "user", std::to_string(i)));
  // Each optional text goes into a different message, so two columns swapped on the way in or out
  // would be noticed.
  batch[3].quoted_text = "quote";
  batch[4].image_paths = "[\"/a.jpg\"]";
  batch[5].thinking_content = "thought";
  ASSERT_TRUE(save_messages_transaction(connection(), *id, batch));
  auto loaded = load_messages_query(connection(), *id);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const StoredMessage& stored = (*loaded)[i];
    EXPECT_EQ(stored.content, batch[i].content);
    EXPECT_EQ(stored.role, batch[i].role);
    EXPECT_EQ(stored.quoted_text, batch[i].quoted_text);
    EXPECT_EQ(stored.image_paths, batch[i].image_paths);
    EXPECT_EQ(stored.thinking_content, batch[i].thinking_content);
    EXPECT_EQ(stored.created_at, loaded->front().created_at);
  }
  // The conversation is stamped with the same instant as its messages, not with a later reading of
  // the clock.
  EXPECT_EQ(query("SELECT updated_at FROM conversations"),
            std::to_string(loaded->front().created_at));
}

TEST_F(ConversationStore, ASearchIsALiteralSubstringOfTheWholeTitle) {
  using namespace std::string_literals;
  // The s suffix keeps a zero byte inside a title: "ab\0cd"s has five characters, where a plain
  // literal converted to a string would stop after "ab".
  for (const std::string& title : {"endsab"s, "ab\0cd"s, "hello\0world"s, "HeLLo there"s,
                                   "50% off"s, "a_b"s, "back\\slash"s, "\u00dcber"s})
    ASSERT_TRUE(insert_conversation(connection(), title, "m"));
  // A conversation without a title must match no search. Were it listed, value() on its title
  // would throw in the loop below.
  ASSERT_TRUE(insert_conversation(connection(), std::nullopt, "m"));
  // Searching for "ab" and a zero byte finds "ab\0cd" but not "endsab", so the zero byte counts as
  // a character and does not end the search. Percent, underscore and backslash match only
  // themselves. The long searches, up to 200000 characters, have to give an empty list and not an
  // error.
  struct Case {
    std::string search;
    std::vector<std::string> titles;
  } cases[] = {
      {.search = "ab\0"s, .titles = {"ab\0cd"s}},
      {.search = "\0"s, .titles = {"ab\0cd"s, "hello\0world"s}},
      {.search = "world", .titles = {"hello\0world"s}},
      {.search = "o\0W"s, .titles = {"hello\0world"s}},
      {.search = "HELLO", .titles = {"HeLLo there", "hello\0world"s}},
      {.search = "ab", .titles = {"ab\0cd"s, "endsab"}},
      {.search = "%", .titles = {"50% off"}},
      {.search = "_", .titles = {"a_b"}},
      {.search = "\\", .titles = {"back\\slash"}},
      {.search = "\u00fcber", .titles = {}},  // case folding is ASCII only
      {.search = std::string(49999, 'x'), .titles = {}},
      {.search = std::string(25000, '%'), .titles = {}},
      {.search = std::string(200000, 'a'), .titles = {}},
  };
  for (const auto& c : cases) {
    auto listed = list_conversation_summaries(connection(), c.search);
    ASSERT_TRUE(listed) << c.search.substr(0, 20) << ": " << listed.error();
    std::vector<std::string> titles;
    for (const ConversationSummary& summary : *listed) titles.push_back(summary.title.value());
    // The query orders by update time, which says nothing useful here, so titles are sorted before
    // comparing. The order is by byte, which puts the capital H of "HeLLo there" before "hello".
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, c.titles) << c.search.substr(0, 20);
  }
}

TEST_F(ConversationStore, ARowOfTheWrongTypeFailsTheWholeQuery) {
  // X'07' is a blob and stays one in a text column. In the last row '2024' looks like a number and
  // is stored as an integer by the INTEGER column, while 'soon' cannot be converted and stays
  // text.
  query(
      "INSERT INTO conversations VALUES ('c', 't', 'm', 1, 1, NULL);"
      "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES "
      "('a', 'c', 'user', 'fine', 1), ('b', 'c', X'07', 'bad', 2);"
      "INSERT INTO conversations VALUES ('d', 't', 'm', '2024', 'soon', NULL);");
  auto messages = load_messages_query(connection(), "c");
  // The first message is fine, yet nothing is returned: one bad row fails the load, so a caller
  // cannot take part of a conversation for the whole.
  ASSERT_FALSE(messages);
  EXPECT_EQ(messages.error(), "Invalid column type Blob at index: 1, name: role");
  auto summaries = list_conversation_summaries(connection(), std::nullopt);
  ASSERT_FALSE(summaries);
  EXPECT_EQ(summaries.error(), "Invalid column type Text at index: 3, name: updated_at");
}

TEST_F(ConversationStore, ReferencedImagePathsSkipsTextsThatAreNotArraysOfStrings) {
  // Rows 1 and 5 hold arrays of strings. Row 2 is not JSON, row 3 is NULL and row 4 is an array
  // holding a number; none of these may add a path or cause an error.
  query(
      "INSERT INTO conversations VALUES ('c', 't', 'm', 1, 1, NULL);"
      "INSERT INTO messages (id, conversation_id, role, content, created_at, image_paths) VALUES "
      "('1', 'c', 'user', 'x', 1, '[\"/i/a.jpg\",\"/i/b.jpg\"]'), ('2', 'c', 'user', 'x', 2, "
      "'not json'), ('3', 'c', 'user', 'x', 3, NULL), ('4', 'c', 'user', 'x', 4, '[1]'), "
      "('5', 'c', 'user', 'x', 5, '[\"/i/a.jpg\"]');");
  auto paths = referenced_image_paths(connection());
  ASSERT_TRUE(paths) << paths.error();
  // /i/a.jpg comes twice because two messages name it: duplicates are kept.
  EXPECT_EQ(*paths, (std::vector<std::string>{"/i/a.jpg", "/i/b.jpg", "/i/a.jpg"}));
}

TEST_F(ConversationStore, InsertMessageForAMissingConversationStoresNothing) {
  // The message is refused by the database's foreign key, so the connection must have that check
  // switched on; SQLite enforces it per connection.
  auto inserted = insert_message(connection(), "no-such-id", text_message("user", "hi"));
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(query("SELECT count(*) FROM messages"), "0");
}

}  // namespace
}  // namespace tovra::store
