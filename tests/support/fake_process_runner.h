// A ProcessRunner that starts nothing: it records each spec and answers from a queue (an empty
// output when the queue is empty). Thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/process.h"

namespace tovra::platform::testing {

class FakeProcessRunner final : public ProcessRunner {
 public:
  void answer(Result<ProcessOutput> result) {
    std::lock_guard guard(mutex_);
    answers_.push_back(std::move(result));
  }
  void answer_output(std::string stdout_text) {
    ProcessOutput output;
    output.stdout_text = std::move(stdout_text);
    answer(std::move(output));
  }

  Result<ProcessOutput> run(const ProcessSpec& spec) override {
    std::lock_guard guard(mutex_);
    specs_.push_back(spec);
    if (answers_.empty()) return ProcessOutput{};
    auto result = std::move(answers_.front());
    answers_.pop_front();
    return result;
  }

  std::vector<ProcessSpec> specs() {
    std::lock_guard guard(mutex_);
    return specs_;
  }

 private:
  std::mutex mutex_;
  std::deque<Result<ProcessOutput>> answers_;
  std::vector<ProcessSpec> specs_;
};

}  // namespace tovra::platform::testing
