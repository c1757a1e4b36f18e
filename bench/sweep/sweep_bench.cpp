// The orphan sweep as the setup step runs it, before the window appears, with 10,000 and
// 100,000 stored images, every one named by a stored message (the steady state: nothing to
// delete, every file looked up). Compared with the least any sweep does: reading the referenced
// paths from the database and listing the directory with one stat per file. Prints
// "name value goal".
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "images/image_store.h"
#include "images/orphan_sweep.h"
#include "store/conversation_store.h"
#include "store/database.h"
#include "util/uuid.h"

namespace {

namespace fs = std::filesystem;
using namespace tovra;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_sweep: %s\n", why.c_str());
  std::exit(1);
}

// `count` empty image files, and one message naming each (50 messages a conversation).
void store_images(const fs::path& app_data, int count) {
  const fs::path directory = images::images_dir(app_data);
  fs::create_directories(directory);
  sqlite3* db = nullptr;
  if (sqlite3_open((app_data / "tovra.db").c_str(), &db) != SQLITE_OK) fail("open");
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* conversation = nullptr;
  sqlite3_stmt* message = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO conversations VALUES (?1, 't', 'm', 1, 1, NULL)", -1,
                     &conversation, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO messages (id, conversation_id, role, content, image_paths, "
                     "created_at) VALUES (?1, ?2, 'user', 'look', ?3, ?4)",
                     -1, &message, nullptr);
  std::string conversation_id;
  for (int i = 0; i < count; ++i) {
    if (i % 50 == 0) {
      conversation_id = new_uuid_v4();
      sqlite3_reset(conversation);
      sqlite3_bind_text(conversation, 1, conversation_id.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(conversation) != SQLITE_DONE) fail(sqlite3_errmsg(db));
    }
    const fs::path file = directory / (new_uuid_v4() + ".jpg");
    std::ofstream(file).put('\0');
    const std::string paths = "[\"" + file.string() + "\"]";
    const std::string id = new_uuid_v4();
    sqlite3_reset(message);
    sqlite3_bind_text(message, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(message, 2, conversation_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(message, 3, paths.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(message, 4, i);
    if (sqlite3_step(message) != SQLITE_DONE) fail(sqlite3_errmsg(db));
  }
  sqlite3_finalize(conversation);
  sqlite3_finalize(message);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

double ms_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double sweep_ms, floor_ms;
};

Figures measure(int count, int rounds) {
  const fs::path root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                        ("sweep-" + std::to_string(count));
  fs::create_directories(root / "home");
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  host::headless::HeadlessHost host;
  auto app_data = host.app_data_dir();
  if (!app_data) fail(app_data.error());
  auto opened = store::open_database(*app_data);  // the schema
  if (!opened) fail(opened.error());
  std::unique_ptr<store::Database> db = std::move(opened).value();
  store_images(*app_data, count);

  std::vector<double> sweeps, floors;
  for (int round = 0; round < rounds; ++round) {
    sweeps.push_back(ms_of([&] { images::sweep_orphaned_images(host, *db); }));
    floors.push_back(ms_of([&] {
      {
        auto connection = db->lock();
        if (!connection || !store::referenced_image_paths(**connection)) fail("query");
      }
      std::size_t files = 0;
      for (const auto& entry : fs::directory_iterator(images::images_dir(*app_data))) {
        struct stat metadata {};
        files += ::stat(entry.path().c_str(), &metadata) == 0 && S_ISREG(metadata.st_mode);
      }
      if (files != std::size_t(count)) fail("the sweep removed a referenced image");
    }));
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return {median(sweeps), median(floors)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const Figures small = measure(10000, rounds);
  const Figures large = measure(100000, rounds);
  std::printf("startup_sweep_10000_images_ms %.1f -\n", small.sweep_ms);
  std::printf("startup_sweep_100000_images_ms %.1f -\n", large.sweep_ms);
  std::printf("sweep_100000_vs_listing %.2f <=2\n", large.sweep_ms / large.floor_ms);
  // Ten times the images against ten times the listing: 1 when the sweep is linear, 10 when it
  // grows with the square.
  std::printf("sweep_growth_vs_listing %.2f <=1.5\n",
              (large.sweep_ms / large.floor_ms) / (small.sweep_ms / small.floor_ms));
}
