// list_conversations (the command's handler: lock, statement, records, JSON answer; and the
// store operation alone) against the same statement run through the SQLite C API in this process,
// with 10,000 and 100,000 stored conversations of three messages each, with and without a search.
// Prints "name value goal".
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_table.h"
#include "host/headless/headless_host.h"
#include "store/conversation_store.h"
#include "store/database.h"

namespace {

namespace fs = std::filesystem;
using namespace tovra;
using Clock = std::chrono::steady_clock;

using store::list_all_sql;
using store::list_matching_sql;

// One result row with the fields in the statement's column order, 0 to 4. Only the title is
// optional, since column 1 can be NULL.
struct Row {
  std::string id;
  std::optional<std::string> title;
  std::string model;
  sqlite3_int64 updated_at, message_count;
};

// Copies the text out, because SQLite's pointer lasts only until the next step or finalize. The
// column must not be NULL: the string would then be built from a null pointer.
std::string column_text(sqlite3_stmt* statement, int column) {
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The reference: prepare, bind, step and read every column into plain rows.
std::size_t list_directly(sqlite3* db, const std::optional<std::string>& search) {
  sqlite3_stmt* statement = nullptr;
  // Preparing on every call puts the cost of compiling the SQL into the reference time.
  sqlite3_prepare_v2(db, search ? list_matching_sql : list_all_sql, -1, &statement, nullptr);
  // Only the matching statement is given a value for parameter 1.
  if (search)
    sqlite3_bind_text(statement, 1, search->data(), static_cast<int>(search->size()),
                      SQLITE_TRANSIENT);
  std::vector<Row> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    Row row;
    row.id = column_text(statement, 0);
    if (sqlite3_column_type(statement, 1) != SQLITE_NULL) row.title = column_text(statement, 1);
    row.model = column_text(statement, 2);
    row.updated_at = sqlite3_column_int64(statement, 3);
    row.message_count = sqlite3_column_int64(statement, 4);
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows.size();
}

// Writes rows through its own connection, so the tables must already exist.
void fill(const fs::path& db_path, int conversations) {
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  // One transaction around all the inserts; without it each insert would commit on its own and
  // filling would take far longer.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* conversation = nullptr;
  sqlite3_stmt* message = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO conversations (id, title, model, created_at, updated_at) "
                     "VALUES (?1, ?2, 'bench-model', ?3, ?3)",
                     -1, &conversation, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO messages (id, conversation_id, role, content, created_at) "
                     "VALUES (?1, ?2, ?3, 'a message of ordinary length', ?4)",
                     -1, &message, nullptr);
  for (int i = 0; i < conversations; ++i) {
    char id[40];
    // For i = 255 this gives 000000ff-0000-4000-8000-000000000255: 36 characters and the
    // terminator, which fit in 40.
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i, i);
    // The topic is the last digit of i, so "topic 7" is in one title of ten: 1,000 of 10,000.
    std::string title =
        "Trip planning number " + std::to_string(i) + " topic " + std::to_string(i % 10);
    sqlite3_bind_text(conversation, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(conversation, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    // Bound once for both created_at and updated_at; adding i gives each conversation its own
    // time.
    sqlite3_bind_int64(conversation, 3, 1700000000000 + i);
    sqlite3_step(conversation);
    // A statement must be reset before it can be bound and stepped again.
    sqlite3_reset(conversation);
    for (int m = 0; m < 3; ++m) {
      std::string message_id = std::string(id) + "-" + std::to_string(m);
      sqlite3_bind_text(message, 1, message_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(message, 2, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(message, 3, m % 2 ? "assistant" : "user", -1, SQLITE_STATIC);
      sqlite3_bind_int64(message, 4, 1700000000000 + i);
      sqlite3_step(message);
      sqlite3_reset(message);
    }
  }
  // Both statements are finalized before the close, since sqlite3_close refuses a connection that
  // still has open ones.
  sqlite3_finalize(conversation);
  sqlite3_finalize(message);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

template <class F>
double micros(F call) {
  auto start = Clock::now();
  call();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty; with 31
// values it picks index 15, which has 15 on either side.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void measure(int conversations, int rounds) {
  std::string root_pattern = (fs::temp_directory_path() / "tovra-bench-store-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so the pattern has to be a writable
  // string.
  fs::path root = mkdtemp(root_pattern.data());
  setenv("HOME", (root / "home").c_str(), 1);
  fs::create_directories(root / "home");
  fs::path data_dir = root / "data";
  {
    // The block ends this handle's life before fill opens the file.
    auto created = store::open_database(data_dir);  // the schema
    if (!created) {
      std::fprintf(stderr, "open failed: %s\n", created.error().c_str());
      std::exit(1);
    }
  }
  fill(data_dir / "tovra.db", conversations);
  auto opened = store::open_database(data_dir);
  std::shared_ptr<store::Database> db(std::move(opened).value());

  host::headless::HeadlessHost host;
  app::SharedState state;
  state.put(db);
  const app::CommandTable table = app::make_command_table();
  const app::Command* list = table.find("list_conversations");

  sqlite3* reference = nullptr;
  // A second connection to the same file, so both sides read the same rows. Without the CREATE
  // flag a missing file is not made anew.
  sqlite3_open_v2((data_dir / "tovra.db").c_str(), &reference, SQLITE_OPEN_READWRITE, nullptr);

  // The search is held twice, as JSON for the handler and as plain text for the reference. The two
  // must agree, or the row counts differ and the run stops.
  struct Variant {
    const char* name;
    Json args;
    std::optional<std::string> search;
  } variants[] = {
      {"all", Json::object(), std::nullopt},
      {"search", Json{{"search", "topic 7"}}, "topic 7"},
  };
  for (const Variant& variant : variants) {
    std::vector<double> ours, operation, direct;
    std::size_t listed = 0, expected = 0;
    // The three ways take turns within each round, so a slow spell of the machine falls on all of
    // them and not on one.
    for (int round = 0; round < rounds; ++round) {
      ours.push_back(micros([&] {
        app::Invocation call("list_conversations", variant.args, host, state);
        auto answer = list->handler(call);
        // A failed answer counts as 0 rows, which the count check in the next step or the one
        // after the loop then catches if there are rows to list.
        listed = answer ? answer->size() : 0;
      }));
      operation.push_back(micros([&] {
        // The lock is taken inside the timed call and let go when the lambda ends, before the next
        // round's handler needs it.
        auto connection = db->lock();
        auto search = variant.args.contains("search")
                          ? std::optional<std::string>(variant.args["search"].get<std::string>())
                          : std::nullopt;
        auto summaries = store::list_conversation_summaries(**connection, search);
        if (summaries && summaries->size() != listed) std::exit(1);
      }));
      direct.push_back(micros([&] { expected = list_directly(reference, variant.search); }));
    }
    // A ratio means something only if both sides read the same number of rows; the counts compared
    // are those of the last round.
    if (listed != expected) {
      std::fprintf(stderr, "%s listed %zu rows, the reference %zu\n", variant.name, listed,
                   expected);
      std::exit(1);
    }
    double ours_us = median(ours), direct_us = median(direct);
    std::printf("list_%d_%s_us %.0f -\n", conversations, variant.name, ours_us);
    std::printf("list_%d_%s_sqlite_us %.0f -\n", conversations, variant.name, direct_us);
    // For example, 1,150 us against 1,000 us prints 1.150, within the goal. The goal is only
    // printed: missing it does not change the exit status.
    std::printf("list_%d_%s_ratio %.3f <=1.20\n", conversations, variant.name, ours_us / direct_us);
    // The store's statement and records alone, without the JSON answer.
    std::printf("list_%d_%s_records_ratio %.3f <=1.20\n", conversations, variant.name,
                median(operation) / direct_us);
    std::fflush(stdout);
  }
  sqlite3_close(reference);
  // With an error code, remove_all reports a failed cleanup there instead of throwing, and the
  // figures already printed stand.
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace

// The larger store gets fewer rounds, as each takes longer. Both counts are odd, so the median is
// a real middle sample.
int main() {
  measure(10000, 31);
  measure(100000, 11);
  return 0;
}
