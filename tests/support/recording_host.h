// RecordingHostTest: a test fixture around a headless host whose sink lines (events, channel
// and callback messages) and window operations the test takes back in order. take_* first let
// the UI tasks posted before them run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "host/headless/headless_host.h"

namespace tovra::testing {

class RecordingHostTest : public ::testing::Test {
 protected:
  RecordingHostTest()
      : host_({.sink = [this](const Json& line) {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }}) {}

  void on_ui(std::function<void()> work) { host_.run_on_ui_and_wait(std::move(work)); }

  std::vector<Json> take_lines() {
    on_ui([] {});
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  std::vector<host::headless::WindowOperation> take_window_operations() {
    std::vector<host::headless::WindowOperation> operations;
    on_ui([&] {
      operations = host_.main_window().operations();
      host_.main_window().clear_operations();
    });
    return operations;
  }

 private:
  std::mutex mutex_;
  std::vector<Json> lines_;

 protected:
  host::headless::HeadlessHost host_;
};

}  // namespace tovra::testing
