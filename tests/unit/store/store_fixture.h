// A fresh temporary HOME and application-data directory per test, and a few raw-SQL helpers
// for setting up rows the commands would never write.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "store/database.h"

namespace tovra::store {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovra-store-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = root_.path() / "home";
    data_dir_ = root_.path() / "data" / "app";
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
  }

  std::unique_ptr<Database> open() {
    auto db = open_database(data_dir_);
    EXPECT_TRUE(db) << db.error();
    return db ? std::move(db).value() : nullptr;
  }

  // Runs `sql` on a connection of its own (outside the store) and returns the first column of
  // each row joined with "|".
  std::string query(const std::string& sql) {
    sqlite3* raw = nullptr;
    sqlite3_open((data_dir_ / "tovra.db").c_str(), &raw);
    std::string rows;
    char* failure = nullptr;
    sqlite3_exec(
        raw, sql.c_str(),
        [](void* out, int, char** values, char**) {
          auto& text = *static_cast<std::string*>(out);
          if (!text.empty()) text += "|";
          text += values[0] ? values[0] : "NULL";
          return 0;
        },
        &rows, &failure);
    EXPECT_EQ(failure, nullptr) << failure;
    sqlite3_free(failure);
    sqlite3_close(raw);
    return rows;
  }

  TempDir root_;
  std::filesystem::path home_, data_dir_;
};

}  // namespace tovra::store
