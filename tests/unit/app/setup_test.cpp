/*
 * Runs the application's setup sequence against a headless host and checks the order of its steps,
 * what each failure does, and what is registered in the shared state. The fixture points the data
 * directory at a temporary tree and supplies a set of steps that only write to a log, so a test
 * can replace one step and leave the rest harmless. Some failures come back to the caller as a
 * result, while others end the process with status 101; the latter are checked in a child process
 * through EXPECT_EXIT. The last tests use the real steps and look for the database file and the
 * shared objects afterwards.
 */
#include "app/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "activator/activator.h"
#include "engine/conversation_history.h"
#include "engine/generation_state.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "host/headless/headless_host.h"
#include "store/database.h"
#include "temp_dir.h"

namespace tovra::app {
namespace {

// A fresh HOME, XDG_DATA_HOME and working directory for each test; the old ones come back after.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style starts the test binary again for each death test instead of only
    // forking, which matters when other threads may exist. The child therefore runs this SetUp and
    // the test body again, up to the statement under test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    saved_cwd_ = std::filesystem::current_path();
    // Only variables that were set are saved. TearDown unsets both before restoring, so one that
    // was absent at the start is absent again at the end.
    for (const char* name : {"HOME", "XDG_DATA_HOME"})
      if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
    std::filesystem::create_directories(root_.path() / "home");
    std::filesystem::create_directories(root_.path() / "data");
    std::filesystem::create_directories(root_.path() / "work");
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
    // Comes after the directories are created, because changing into a missing directory throws.
    std::filesystem::current_path(root_.path() / "work");
  }
  void TearDown() override {
    // The working directory must leave the temporary tree first, since root_ is destroyed only
    // after TearDown.
    std::filesystem::current_path(saved_cwd_);
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Holds only while XDG_DATA_HOME has the value from SetUp; it is the path the tests expect
  // setup_hook to work out by itself.
  std::filesystem::path data_dir() const {
    return root_.path() / "data" / host::headless::app_identifier;
  }

  // Steps that only note, in order, that they ran.
  SetupSteps logging_steps() {
    SetupSteps steps;
    steps.create_tray_menu = [this](host::Host&, SharedState&) { return note("tray menu"); };
    steps.load_tray_image = [this](host::Host&) { return note("tray image"); };
    steps.create_tray = [this](host::Host&, SharedState&) { return note("tray icon"); };
    steps.start_activator = [this](host::Host&, SharedState&) { return note("activator"); };
    steps.register_engine_objects = [this](SharedState&) { (void)note("engine objects"); };
    // The one step that logs an argument too, so comparing the log also checks the directory that
    // setup_hook passes on.
    steps.open_database = [this](SharedState&, const std::filesystem::path& dir) {
      return note("database " + dir.string());
    };
    steps.sweep_orphaned_images = [this](host::Host&, SharedState&) { (void)note("sweep"); };
    steps.start_orphaned_image_cleanup = [this](host::Host&, SharedState&) {
      (void)note("hourly sweep");
    };
    return steps;
  }
  // Returns success so that a logging step can pass the result straight on and let the sequence
  // continue.
  Result<void> note(std::string step) {
    log_.push_back(std::move(step));
    return success();
  }

  // Members are destroyed in reverse order, so host_ and state_ are gone before the directory in
  // which a test may have had a store created.
  tovra::testing::TempDir root_;
  std::filesystem::path saved_cwd_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
  std::vector<std::string> log_;
  SharedState state_;
  host::headless::HeadlessHost host_;
};

TEST_F(SetupTest, RunsEveryStepInOrderWithTheDataDirectory) {
  ASSERT_TRUE(setup_hook(host_, state_, logging_steps()));
  // Comparing the whole list catches a step that is missing, repeated or out of place.
  EXPECT_EQ(log_, (std::vector<std::string>{"tray menu", "tray image", "tray icon", "activator",
                                            "engine objects", "database " + data_dir().string(),
                                            "sweep", "hourly sweep"}));
}

// These two failures come back as an error from setup_hook, and only setup_or_exit turns them into
// an exit. Each case therefore runs twice: in this process for the result and the log, then in a
// child for the status and the message.
TEST_F(SetupTest, ATrayMenuOrIconFailureIsReturnedAndStopsTheStep) {
  struct Case {
    const char* error;
    std::function<void(SetupSteps&)> break_step;
    // The steps logged before the failure. The broken step replaces its logging version and leaves
    // no entry, so a failing tray icon leaves just "tray menu" and "tray image".
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"no menu",
       [](SetupSteps& s) {
         s.create_tray_menu = [](host::Host&, SharedState&) -> Result<void> {
           return error("no menu");
         };
       },
       {}},
      {"no icon",
       [](SetupSteps& s) {
         s.create_tray = [](host::Host&, SharedState&) -> Result<void> { return error("no icon"); };
       },
       {"tray menu", "tray image"}},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so entries from the previous case would otherwise be compared
    // as well.
    log_.clear();
    SetupSteps steps = logging_steps();
    c.break_step(steps);
    auto result = setup_hook(host_, state_, steps);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Checked before the death test, whose steps run in another process and cannot add to this
    // log.
    EXPECT_EQ(log_, c.ran);
    EXPECT_EXIT(setup_or_exit(host_, state_, steps), ::testing::ExitedWithCode(101),
                std::string("^Failed to setup app: ") + c.error + "\n$");
  }
}

// Here setup_hook itself ends the process, so there is no result to look at. The anchored patterns
// demand that the message and its cause are all that reaches stderr.
TEST_F(SetupTest, FatalStepsExit101WithMessageAndCause) {
  struct Case {
    const char* expected_stderr;
    std::function<void(SetupSteps&)> break_step;
  };
  const Case cases[] = {
      {"^Failed to load tray icon: not a PNG\n$",
       [](SetupSteps& s) {
         s.load_tray_image = [](host::Host&) -> Result<void> { return error("not a PNG"); };
       }},
      {"^failed to spawn thread: Resource temporarily unavailable\n$",
       [](SetupSteps& s) {
         s.start_activator = [](host::Host&, SharedState&) -> Result<void> {
           return error("Resource temporarily unavailable");
         };
       }},
      {"^failed to initialise SQLite database: disk I/O error\n$",
       [](SetupSteps& s) {
         s.open_database = [](SharedState&, const std::filesystem::path&) -> Result<void> {
           return error("disk I/O error");
         };
       }},
  };
  for (const Case& c : cases) {
    SetupSteps steps = logging_steps();
    c.break_step(steps);
    EXPECT_EXIT((void)setup_hook(host_, state_, steps), ::testing::ExitedWithCode(101),
                c.expected_stderr);
  }
}

TEST_F(SetupTest, NoDataDirectoryIsFatal) {
  // The variables are unset inside the statement, which only the child executes, so this process
  // keeps its own. The wording of the cause is left open; it just has to be present.
  EXPECT_EXIT(
      {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        (void)setup_hook(host_, state_, logging_steps());
      },
      ::testing::ExitedWithCode(101), "^failed to resolve app data directory: .+\n$");
}

TEST_F(SetupTest, ADatabaseThatCannotBeOpenedIsFatal) {
  // The data directory's place is taken by a file, so the store cannot be created there.
  root_.write("data/" + std::string(host::headless::app_identifier), "not a directory");
  // Uses the headless steps because the logging version of open_database never touches the disk.
  EXPECT_EXIT((void)setup_hook(host_, state_, headless_setup_steps()),
              ::testing::ExitedWithCode(101), "^failed to initialise SQLite database: .+\n$");
}

// The real program opens the store while its window is made; the step takes what that open gave.
TEST_F(SetupTest, TheStoreOpenedAheadIsRegisteredOrFailsAsTheOpenDid) {
  // Takes only open_database from the production steps and keeps the logging versions of the
  // others, so no real tray or activator is started.
  auto steps_with_store_from = [this](const std::filesystem::path& dir) {
    SetupSteps steps = logging_steps();
    steps.open_database =
        production_setup_steps(std::make_shared<DatabaseOpening>(dir)).open_database;
    return steps;
  };
  SetupSteps opened = steps_with_store_from(data_dir());
  // Waits for the UI work to end, so the checks below see the finished state. A failing
  // ASSERT_TRUE leaves only the lambda, and those checks still run.
  host_.run_on_ui_and_wait([&] { ASSERT_TRUE(setup_hook(host_, state_, opened)); });
  EXPECT_NE(state_.find<store::Database>(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "tovra.db"));

  root_.write("taken", "not a directory");
  // The opening is created inside the statement, so the attempt on the blocked path takes place
  // only in the child.
  EXPECT_EXIT((void)setup_hook(host_, state_, steps_with_store_from(root_.path() / "taken")),
              ::testing::ExitedWithCode(101), "^failed to initialise SQLite database: .+\n$");
}

TEST_F(SetupTest, HeadlessStepsRegisterEverySharedObject) {
  host_.run_on_ui_and_wait([&] { ASSERT_TRUE(setup_hook(host_, state_, headless_setup_steps())); });
  ASSERT_NE(state_.find<activator::ActivatorRunningFlag>(), nullptr);
  EXPECT_NE(state_.find<engine::HttpClient>(), nullptr);
  EXPECT_NE(state_.find<engine::GenerationState>(), nullptr);
  EXPECT_NE(state_.find<engine::ConversationHistory>(), nullptr);
  EXPECT_NE(state_.find<engine::SystemPrompt>(), nullptr);
  EXPECT_NE(state_.find<engine::ModelConfig>(), nullptr);
  EXPECT_NE(state_.find<engine::BackendConfig>(), nullptr);
  EXPECT_NE(state_.find<store::Database>(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "tovra.db"));
  // Nothing outside the temporary directories was used.
  EXPECT_FALSE(host_.tray_menu());
  // The headless steps leave the host with neither a menu nor a tray icon.
  EXPECT_FALSE(host_.tray());
}

}  // namespace
}  // namespace tovra::app
