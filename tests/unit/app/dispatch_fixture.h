// A headless host with a fresh HOME, the shared objects and a way to await a call's one answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command.h"
#include "app/dispatcher.h"
#include "host/headless/headless_host.h"
#include "temp_dir.h"

namespace tovra::app::testing {

// Collects the answers of one call; more than one answer is a fault the test reports.
class AnswerBox {
 public:
  std::function<void(Answer)> reply() {
    return [this](Answer answer) {
      {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
      }
      arrived_.notify_all();
    };
  }
  // The one answer, waited for; fails the test when none comes or several did.
  Answer wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return !answers_.empty(); }))
      return error("<no answer>");
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a second one would be here
    lock.lock();
    EXPECT_EQ(answers_.size(), 1u) << "answered more than once";
    return answers_.front();
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Answer> answers_;
};

inline std::string answer_text(const Answer& answer) {
  return answer ? "ok:" + to_json_text(*answer) : "error:" + answer.error();
}

// Sets HOME and XDG_DATA_HOME to fresh directories for its lifetime, so that nothing a test
// opens (a database's legacy move looks in HOME) reaches a real home.
class FreshHome {
 public:
  FreshHome() {
    for (const char* name : {"HOME", "XDG_DATA_HOME"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    std::filesystem::create_directories(root_.path() / "home");
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
  }
  ~FreshHome() {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  tovra::testing::TempDir root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

class DispatchFixture : public ::testing::Test {
 protected:
  DispatchFixture()
      : host_({.sink = [this](const Json& line) {
          std::lock_guard lock(lines_mutex_);
          lines_.push_back(line);
        }}) {}

  // Dispatches on the UI-thread stand-in, as the real host does; false when not handled.
  bool dispatch(Dispatcher& dispatcher, const std::string& name, Json args, AnswerBox& box) {
    bool handled = false;
    host_.run_on_ui_and_wait(
        [&] { handled = dispatcher.dispatch(name, std::move(args), box.reply()); });
    return handled;
  }
  std::vector<Json> lines() {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }

  FreshHome home_;
  std::mutex lines_mutex_;
  std::vector<Json> lines_;
  SharedState state_;
  host::headless::HeadlessHost host_;
};

}  // namespace tovra::app::testing
