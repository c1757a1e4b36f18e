// The title request against the fake Ollama service on a free loopback port: how the answer
// body is read (frames split anywhere, lines dropped) and the time limit of a silent service.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/title_generation.h"

// Runs generate_title over HTTP against a Python child process that plays back one planned answer.
// title_for starts the child, takes the URL from the port it prints, and returns the title passed
// to the store callback, or nullopt if the callback did not run. The first test feeds it a table
// of answer bodies and the second uses answers that stall. FakeOllama owns the child, the pipe and
// the plan directory, so each answer gets a fresh service.
extern char** environ;

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

// fake_ollama.py with a plan, on a port it picks; killed on destruction.
class FakeOllama {
 public:
  explicit FakeOllama(const Json& plan) {
    std::string pattern = (fs::temp_directory_path() / "tovra-title-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string and not a literal.
    dir_ = mkdtemp(pattern.data());
    std::ofstream(dir_ / "plan.json") << plan.dump();
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(TOVRA_TEST_SUPPORT_DIR) + "/fake_ollama.py";
    std::string plan_path = (dir_ / "plan.json").string();
    const char* argv[] = {"python3", script.c_str(), "0", "--plan", plan_path.c_str(), nullptr};
    posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent's copy of the write end is closed, the child holds the last one. If the
    // child exits without printing, the read below then gets end of file instead of blocking.
    close(out[1]);
    output_ = fdopen(out[0], "r");
    int port = 0;
    // Blocks until the child reports its port, so a non-empty url_ also means that the service is
    // listening.
    if (output_ && std::fscanf(output_, "listening %d", &port) == 1)
      url_ = "http://127.0.0.1:" + std::to_string(port) + "/api/chat";
  }
  ~FakeOllama() {
    // pid_ is still -1 if no child was started, and kill(-1, ...) would signal every process this
    // user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_) std::fclose(output_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& url() const { return url_; }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  std::string url_;
};

// The title that generate_title hands to the store for this one answer, if any.
std::optional<std::string> title_for(const Json& answer,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  FakeOllama fake(Json::array({answer}));
  EXPECT_FALSE(fake.url().empty()) << "fake Ollama did not start";
  HttpClient client(ProxySettings{});
  std::optional<std::string> stored;
  auto result = generate_title(
      client, SystemPrompt{"system"}, ModelConfig{"model", {"model"}},
      {store::SaveMessagePayload{.role = "user", .content = "hello"}},
      [&](const std::string& title) -> Result<void> {
        stored = title;
        return success();
      },
      TitleService{fake.url(), limit});
  // Success is expected even where no title is stored, as for status 500 or a silent service.
  EXPECT_TRUE(result);
  return stored;
}

// In the second case U+00FF sent as Latin-1 is the lone byte FF, which UTF-8 does not allow, so
// that line is dropped. The blank line and the one with two "message" members go too, while the
// line ending in CR LF counts: A and C remain.
TEST(TitleRequest, ReadsLinesAcrossFramesAndDropsWhatIsNotARecord) {
  struct Case {
    const char* name;
    const char* answer;
    std::optional<std::string> stored;
  } cases[] = {
      {.name = "split into 3-byte frames",
       .answer = R"({"split": 3, "lines": [{"message": {"content": "Caf\u00e9 "}},
                                 {"message": {"content": "Talk"}}]})",
       .stored = "Caf\u00e9 Talk"},
      {.name = "invalid UTF-8, blank, duplicate-member and bad lines skipped",
       .answer = R"({"raw": true, "latin1": true, "lines": [
           "{\"message\":{\"content\":\"A\"}}\n",
           "{\"message\":{\"content\":\"\u00ff\"}}\n",
           "   \n",
           "{\"message\":{\"content\":\"B\"},\"message\":{\"content\":\"dup\"}}\n",
           "{\"message\":{\"content\":\"C\"}}\r\n"]})",
       .stored = "AC"},
      {.name = "bytes after the last line feed are not read",
       .answer =
           R"({"raw": true, "lines": ["{\"message\":{\"content\":\"Kept\"}}\n{\"message\":"]})",
       .stored = "Kept"},
      {.name = "status outside 2xx",
       .answer = R"({"status": 500, "lines": [{"message": {"content": "No"}}]})",
       .stored = std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(title_for(Json::parse(c.answer)), c.stored) << c.name;
}

// Without the limit the stalled service would hold the call until the test's own time-out.
TEST(TitleRequest, ASilentServiceEndsAtTheTimeLimitWithWhatArrived) {
  using namespace std::chrono_literals;
  auto partial = title_for(Json::parse(R"({"end": "stall", "lines": [
      {"message": {"content": "Half a "}}, {"message": {"content": "title"}}]})"),
                           500ms);
  EXPECT_EQ(partial, "Half a title");
  // With no text received the callback is not called at all, which differs from storing an empty
  // title.
  EXPECT_EQ(title_for(Json::parse(R"({"end": "stall", "lines": []})"), 500ms), std::nullopt);
}

}  // namespace
}  // namespace tovra::engine
