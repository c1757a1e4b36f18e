/*
 * Checks how a call travels from its name to its one answer. The first part uses a small table
 * whose handlers record their thread and whether their body ran, covering exact name matching,
 * argument reading, run modes and thrown exceptions. The later part uses the real table: its names
 * and run modes are compared with a written list, and its handlers are led through their inputs
 * one failure at a time to reveal the reading order. Answers come back through an AnswerBox, which
 * must outlive the call because the reply function points to it.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_table.h"
#include "dispatch_fixture.h"
#include "engine/conversation_history.h"
#include "engine/generation_state.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "host/cancellation.h"
#include "overlay/overlay.h"
#include "store/database.h"

namespace tovra::app {
namespace {

using testing::answer_text;
using testing::AnswerBox;

// The thread the inputs are read on, read as an input of its own.
struct ReadingThread {
  using Value = std::thread::id;
  // Ignores the invocation and never fails. Since inputs are evaluated before the body, the id it
  // returns tells where the reading took place, which the body alone could not prove.
  Result<Value> read(Invocation&) const { return std::this_thread::get_id(); }
};

// A small table declared the way the real one is, whose handlers note that their body ran (after
// every input was read).
class DispatcherTest : public testing::DispatchFixture {
 protected:
  // Builds a new table on each call. The handlers capture this fixture, so a dispatcher made from
  // the table must not be used after the test object is gone.
  CommandTable table() {
    return CommandTable({
        command(
            "persist_message", RunsOn::ui_thread,
            [this](std::string id, std::optional<std::string> quote, bool) -> Answer {
              // Set first, so a false value after an answer means that the call was rejected while
              // its inputs were read.
              body_ran_ = true;
              handler_thread_ = std::this_thread::get_id();
              // An absent quote is answered as null, which lets a test tell it from an empty text.
              // The boolean is unnamed because only its reading matters here.
              return Json{{"id", id}, {"quote", quote ? Json(*quote) : Json(nullptr)}};
            },
            input::Text{"conversationId"}, input::OptionalText{"quotedText"},
            input::Boolean{"think"}),
        command(
            "ask_ollama", RunsOn::async_task,
            [this](std::thread::id reading_thread, std::string message) -> Answer {
              // Stores the thread passed in by ReadingThread, not the current one, so the test
              // examines where the inputs were read.
              handler_thread_ = reading_thread;
              // The message "long" holds the task here until the test cancels the token; other
              // messages pass straight through. This gives the tests a call that is certainly
              // unfinished, without relying on sleeps.
              if (message == "long") release_.wait();
              body_ran_ = true;
              return Json(message);
            },
            ReadingThread{}, input::Text{"message"}),
        command("throws_sync", RunsOn::ui_thread,
                []() -> Answer { throw std::runtime_error("broken"); }),
        command("throws_async", RunsOn::async_task, []() -> Answer { throw 7; }),
    });
  }

  // Atomic because async bodies set it on a thread other than the one the test reads it from.
  std::atomic<bool> body_ran_{false};
  std::thread::id handler_thread_;
  // A test that sends "long" must cancel this before it waits for that answer, or the wait runs
  // into its limit.
  host::CancellationToken release_;
};

TEST_F(DispatcherTest, OnlyTheExactNameIsHandled) {
  Dispatcher dispatcher(table(), host_, state_);
  // Near misses of one registered name: changed case, a space or newline at an end, a missing last
  // letter, and the empty text. Trimming or case folding in the lookup would let some of them
  // through.
  for (const char* name : {"Persist_message", "PERSIST_MESSAGE", "persist_message ",
                           " persist_message", "persist_messag", "persist_message\n", ""}) {
    AnswerBox box;
    EXPECT_FALSE(dispatch(dispatcher, name, Json::object(), box)) << '"' << name << '"';
    // An unhandled call must leave the reply unused, so false is the caller's only sign that
    // nobody will answer.
    EXPECT_EQ(box.count(), 0u);
  }
}

TEST_F(DispatcherTest, SyncRunsOnTheCallingThreadAndIsAnsweredBeforeReturning) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox box;
  std::thread::id ui;
  host_.run_on_ui_and_wait([&] {
    ui = std::this_thread::get_id();
    EXPECT_TRUE(dispatcher.dispatch("persist_message", {{"conversationId", "c"}, {"think", true}},
                                    box.reply()));
    // Counted while still inside the UI task. An answer that was merely queued for later on this
    // thread would not have arrived yet and would give 0.
    EXPECT_EQ(box.count(), 1u);
  });
  EXPECT_EQ(handler_thread_, ui);
  EXPECT_EQ(answer_text(box.wait()), R"(ok:{"id":"c","quote":null})");
}

// One set of arguments for persist_message in the small table, with the exact answer text and
// whether the body should have run. The name becomes part of the test's name.
struct ArgumentCase {
  const char* name;
  Json args;
  std::string expected;
  bool body_runs;
};

class DispatcherArguments : public DispatcherTest,
                            public ::testing::WithParamInterface<ArgumentCase> {};

// Each case gets a new fixture, so body_ran_ starts false. The call counts as handled even when
// its arguments are bad; the rejection arrives as an answer.
TEST_P(DispatcherArguments, AreReadByKeyAndKindBeforeTheBodyRuns) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox box;
  ASSERT_TRUE(dispatch(dispatcher, "persist_message", GetParam().args, box));
  EXPECT_EQ(answer_text(box.wait()), GetParam().expected);
  EXPECT_EQ(body_ran_.load(), GetParam().body_runs);
}

// Inputs are read in declared order and the first failure ends the reading. In first_failure_wins,
// conversationId is missing, quotedText is a number and think is missing, yet only conversationId
// is reported. An optional text may be absent or null, but a value of another kind is still an
// error. Case names must be unique and use only letters, digits and underscores, since they are
// passed to the test framework as they are.
INSTANTIATE_TEST_SUITE_P(
    Rules, DispatcherArguments,
    ::testing::Values(
        ArgumentCase{"all_present",
                     {{"conversationId", "c"}, {"quotedText", "q"}, {"think", false}},
                     R"(ok:{"id":"c","quote":"q"})",
                     true},
        ArgumentCase{"extra_key_ignored",
                     {{"conversationId", "c"}, {"think", false}, {"unused", 1}},
                     R"(ok:{"id":"c","quote":null})",
                     true},
        ArgumentCase{"optional_null",
                     {{"conversationId", "c"}, {"quotedText", nullptr}, {"think", true}},
                     R"(ok:{"id":"c","quote":null})",
                     true},
        ArgumentCase{"snake_case_optional_not_read",
                     {{"conversationId", "c"}, {"quoted_text", "q"}, {"think", true}},
                     R"(ok:{"id":"c","quote":null})",
                     true},
        ArgumentCase{"snake_case_required_not_read",
                     {{"conversation_id", "c"}, {"think", true}},
                     "error:invalid args `conversationId` for command `persist_message`: command "
                     "persist_message missing required key conversationId",
                     false},
        ArgumentCase{"required_null",
                     {{"conversationId", nullptr}, {"think", true}},
                     "error:invalid args `conversationId` for command `persist_message`: invalid "
                     "type: null, expected a string",
                     false},
        ArgumentCase{"boolean_as_text",
                     {{"conversationId", "c"}, {"think", "yes"}},
                     "error:invalid args `think` for command `persist_message`: invalid type: "
                     "string \"yes\", expected a boolean",
                     false},
        ArgumentCase{"boolean_missing",
                     {{"conversationId", "c"}},
                     "error:invalid args `think` for command `persist_message`: command "
                     "persist_message missing required key think",
                     false},
        ArgumentCase{"first_failure_wins",
                     {{"quotedText", 5}},
                     "error:invalid args `conversationId` for command `persist_message`: command "
                     "persist_message missing required key conversationId",
                     false},
        ArgumentCase{"optional_mistyped",
                     {{"conversationId", "c"}, {"quotedText", 5}, {"think", true}},
                     "error:invalid args `quotedText` for command `persist_message`: invalid type: "
                     "number `5`, expected a string",
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, AsyncIsHandledAtOnceAndReadsItsInputsInItsOwnTask) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox box;
  std::thread::id ui;
  // The dispatch happens inside a UI task that must finish before the token is cancelled. If the
  // handler ran on this thread, it would block here and the test could not go on.
  host_.run_on_ui_and_wait([&] {
    ui = std::this_thread::get_id();
    EXPECT_TRUE(dispatcher.dispatch("ask_ollama", {{"message", "long"}}, box.reply()));
  });
  EXPECT_EQ(box.count(), 0u);  // still running
  release_.cancel();
  EXPECT_EQ(answer_text(box.wait()), R"(ok:"long")");
  // The recorded id comes from ReadingThread, so this shows that the arguments too were read away
  // from the UI thread.
  EXPECT_NE(handler_thread_, ui);
}

TEST_F(DispatcherTest, AsyncArgumentFailureRejectsWithoutRunningTheBody) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox box;
  // Handled means only that the name was found. For an async command the bad argument is
  // discovered later, in the task, and reaches the caller as an error answer.
  ASSERT_TRUE(dispatch(dispatcher, "ask_ollama", {{"message", 12}}, box));
  EXPECT_EQ(answer_text(box.wait()),
            "error:invalid args `message` for command `ask_ollama`: invalid type: number `12`, "
            "expected a string");
  EXPECT_FALSE(body_ran_);
}

TEST_F(DispatcherTest, ALongAsyncCallKeepsNeitherAsyncNorSyncCallsWaiting) {
  Dispatcher dispatcher(table(), host_, state_);
  // The boxes are declared together and the long call is awaited at the end, so no reply can
  // arrive at a box that has been destroyed.
  AnswerBox long_call, quick_async, quick_sync;
  ASSERT_TRUE(dispatch(dispatcher, "ask_ollama", {{"message", "long"}}, long_call));
  ASSERT_TRUE(dispatch(dispatcher, "ask_ollama", {{"message", "quick"}}, quick_async));
  ASSERT_TRUE(dispatch(dispatcher, "persist_message", {{"conversationId", "c"}, {"think", true}},
                       quick_sync));
  EXPECT_EQ(answer_text(quick_async.wait()), R"(ok:"quick")");
  EXPECT_TRUE(quick_sync.wait().ok());
  // Both quick calls have been answered by now while the long one is still held by the token,
  // which proves that they did not queue behind it.
  EXPECT_EQ(long_call.count(), 0u);
  release_.cancel();
  EXPECT_TRUE(long_call.wait().ok());
}

TEST_F(DispatcherTest, AThrowingHandlerIsAnsweredOnceWithAnError) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox sync_box, async_box;
  ASSERT_TRUE(dispatch(dispatcher, "throws_sync", Json::object(), sync_box));
  ASSERT_TRUE(dispatch(dispatcher, "throws_async", Json::object(), async_box));
  // The text of a std::exception is appended to the error. The async handler throws the integer 7,
  // which carries no text, so its message ends after "failed". Both are turned into answers
  // instead of escaping the dispatcher or its task.
  EXPECT_EQ(answer_text(sync_box.wait()), "error:command throws_sync failed: broken");
  EXPECT_EQ(answer_text(async_box.wait()), "error:command throws_async failed");
}

constexpr RunsOn ui = RunsOn::ui_thread;
constexpr RunsOn task = RunsOn::async_task;

// The command surface as the page knows it, written out: every name and where it runs.
const std::vector<std::pair<std::string, RunsOn>> the_28_commands = {
    {"ask_ollama", task},
    {"generate_title", task},
    {"cancel_generation", task},
    {"reset_conversation", ui},
    {"get_model_config", ui},
    {"get_api_key_status", ui},
    {"set_openrouter_api_key", ui},
    {"save_conversation", ui},
    {"persist_message", ui},
    {"list_conversations", ui},
    {"load_conversation", ui},
    {"delete_conversation", ui},
    {"notify_frontend_ready", ui},
    {"notify_overlay_hidden", ui},
    {"set_window_frame", ui},
    {"finish_onboarding", ui},
    {"quit_and_relaunch", ui},
    {"check_accessibility_permission", ui},
    {"check_screen_recording_permission", ui},
    {"check_screen_recording_tcc_granted", ui},
    {"open_accessibility_settings", ui},
    {"open_screen_recording_settings", ui},
    {"request_screen_recording_access", ui},
    {"capture_screenshot_command", task},
    {"capture_full_screen_command", task},
    {"save_image_command", task},
    {"remove_image_command", ui},
    {"cleanup_orphaned_images_command", ui},
};

// The vectors are compared element by element, so order counts as well. A command that is added,
// renamed, moved or given another run mode fails until the written list is changed to match.
TEST(CommandTable, HoldsThe28CommandsWithTheirRunModes) {
  const CommandTable table = make_command_table();
  std::vector<std::pair<std::string, RunsOn>> declared;
  for (const Command& command : table.all()) declared.emplace_back(command.name, command.runs_on);
  EXPECT_EQ(declared, the_28_commands) << "every name once, with its run mode";
}

// How one input of a command is read, for the reading-order check: a page argument of a kind,
// or a shared object by its argument name. The application handle is always there and so
// cannot be seen being read; it is left out.
enum class Kind { text, optional_text, texts, optional_texts, payloads, boolean, number, channel };
// The name is what the error is expected to mention. The kind decides which error form is expected
// and whether the input is repaired in the arguments or in the shared state.
struct Input {
  std::string name;
  std::optional<Kind> kind;  // none: a shared object
};

// The key must be spelled exactly as the page sends it, for it is used both in the arguments and
// in the expected message.
Input page(std::string key, Kind kind) {
  return {std::move(key), kind};
}
// The name must be one that register_object knows. Otherwise nothing is registered, and the next
// call stops at the same input again.
Input shared(std::string argument_name) {
  return {std::move(argument_name), std::nullopt};
}

struct Reading {
  std::string command;
  std::vector<Input> inputs;  // in the order the handler must read them
};

// Every command that reads more than one input.
std::vector<Reading> readings() {
  using K = Kind;
  // The order within each list is the assertion, so it has to change together with the handler's
  // declaration. Entries with a single input, such as finish_onboarding, check that its failure is
  // reported under the right name.
  return {
      {.command = "ask_ollama",
       .inputs = {page("message", K::text), page("quotedText", K::optional_text),
                  page("imagePaths", K::optional_texts), page("think", K::boolean),
                  page("onEvent", K::channel), shared("client"), shared("generation"),
                  shared("history"), shared("systemPrompt"), shared("modelConfig"),
                  shared("backendConfig")}},
      {.command = "generate_title",
       .inputs = {page("conversationId", K::text), page("messages", K::payloads), shared("db"),
                  shared("client"), shared("systemPrompt"), shared("modelConfig")}},
      {.command = "set_openrouter_api_key",
       .inputs = {page("apiKey", K::text), shared("backendConfig")}},
      {.command = "save_conversation",
       .inputs = {page("messages", K::payloads), page("model", K::text), shared("db")}},
      {.command = "persist_message",
       .inputs = {page("conversationId", K::text), page("role", K::text), page("content", K::text),
                  page("quotedText", K::optional_text), page("imagePaths", K::optional_texts),
                  page("thinkingContent", K::optional_text), shared("db")}},
      {.command = "list_conversations", .inputs = {page("search", K::optional_text), shared("db")}},
      {.command = "load_conversation",
       .inputs = {page("conversationId", K::text), shared("db"), shared("history")}},
      {.command = "delete_conversation", .inputs = {page("conversationId", K::text), shared("db")}},
      {.command = "set_window_frame",
       .inputs = {page("x", K::number), page("y", K::number), page("width", K::number),
                  page("height", K::number)}},
      {.command = "finish_onboarding", .inputs = {shared("db")}},
      {.command = "save_image_command", .inputs = {page("imageDataBase64", K::text)}},
      {.command = "remove_image_command", .inputs = {page("path", K::text)}},
      {.command = "cleanup_orphaned_images_command", .inputs = {page("referencedPaths", K::texts)}},
  };
}

// Supplies a bad and a good value for each kind of input, plus the error that the bad one should
// cause, so that the test below can repair a command's inputs one at a time.
class DispatcherReadingOrder : public testing::DispatchFixture {
 protected:
  // The value has to be present and of the wrong kind, because an absent optional would be
  // accepted. The number 7 is wrong for texts, lists and channels but valid as a number, so
  // numbers and booleans get a text instead.
  Json unreadable(Kind kind) {
    return kind == Kind::boolean || kind == Kind::number ? Json("not this kind") : Json(7);
  }
  // Gives the simplest value that passes reading; it need not make sense to the command, since no
  // body is meant to see it. A channel has to come from the host, as a made-up value might not be
  // accepted.
  Json readable(Kind kind) {
    switch (kind) {
      case Kind::text:
      case Kind::optional_text:
        return "x";
      case Kind::texts:
      case Kind::optional_texts:
      case Kind::payloads:
        return Json::array();
      case Kind::boolean:
        return false;
      case Kind::number:
        return 1.0;
      case Kind::channel:
        return host_.new_channel();
    }
    return nullptr;
  }
  // Each name stands for one type of shared object, and the state is asked for objects by type. An
  // unknown name falls through without registering anything.
  void register_object(SharedState& state, const std::string& argument_name) {
    if (argument_name == "client") state.put(std::make_shared<engine::HttpClient>());
    if (argument_name == "generation") state.put(std::make_shared<engine::GenerationState>());
    if (argument_name == "history") state.put(std::make_shared<engine::ConversationHistory>());
    if (argument_name == "systemPrompt")
      state.put(std::make_shared<engine::SystemPrompt>(engine::SystemPrompt{"prompt"}));
    if (argument_name == "modelConfig")
      state.put(std::make_shared<engine::ModelConfig>(engine::ModelConfig{"m", {"m"}}));
    if (argument_name == "backendConfig")
      state.put(std::make_shared<engine::BackendConfig>("http://127.0.0.1:9/v1", std::nullopt,
                                                        engine::BackendKind::OpenAICompatible));
    if (argument_name == "db") {
      // The directory is the same for the whole test, so commands after the first one needing a
      // database open the existing one again.
      auto db = store::open_database(home_.root() / "db");
      // On failure this returns from the helper only, not from the test; the following dispatch
      // then still finds no database and reports it.
      ASSERT_TRUE(db) << db.error();
      state.put(std::shared_ptr<store::Database>(std::move(db).value()));
    }
  }
  // The two forms mirror the two sources of input. The argument form goes on with a reason in the
  // real message, so the caller compares only the beginning.
  static std::string failure_naming(const std::string& command, const Input& input) {
    if (input.kind) return "invalid args `" + input.name + "` for command `" + command + "`";
    return "state not managed for field `" + input.name + "` on command `" + command + "`";
  }
};

// With every input unreadable at first, each call fails on the first input not yet made
// readable; making them readable one by one in the written order walks the handler's order.
// The last input stays unreadable, so no handler body runs.
TEST_F(DispatcherReadingOrder, RealHandlersReadTheirInputsInTheirOrder) {
  const CommandTable table = make_command_table();
  for (const Reading& reading : readings()) {
    // New for each command, since an object left from the previous one would make its input
    // readable too early. The dispatcher is built before anything is registered, so it has to see
    // objects added to this state later.
    SharedState state;
    Dispatcher dispatcher(table, host_, state);
    Json args = Json::object();
    // Page arguments start out present but of the wrong kind. Shared objects start out absent,
    // which is their way of being unreadable.
    for (const Input& input : reading.inputs)
      if (input.kind) args[input.name] = unreadable(*input.kind);
    // For load_conversation the first call fails on conversationId, which then becomes "x". The
    // second fails on the missing db, which is then registered, and the third fails on history.
    // The loop ends there, so the command is never called with all three in place.
    for (const Input& input : reading.inputs) {
      AnswerBox box;
      ASSERT_TRUE(dispatch(dispatcher, reading.command, args, box));
      Answer answer = box.wait();
      // Stops the test here because a success would mean that the body ran, and there would be no
      // error text to compare.
      ASSERT_FALSE(answer) << reading.command << " ran with " << input.name << " unreadable";
      EXPECT_TRUE(answer.error().starts_with(failure_naming(reading.command, input)))
          << reading.command << ": expected " << input.name << " next, got: " << answer.error();
      if (input.kind) {
        args[input.name] = readable(*input.kind);
      } else {
        register_object(state, input.name);
      }
    }
  }
}

// Every registered command is handled and answered exactly once, even with no arguments and no
// shared objects. The two screen captures are left out: they would really capture the screen.
TEST_F(DispatcherTest, EveryRegisteredCommandIsAnsweredOnceWithEmptyArguments) {
  // The real table is used with the fixture's empty shared state, so a command that needs an
  // argument or an object is answered with an error, which counts as an answer here.
  const CommandTable table = make_command_table();
  Dispatcher dispatcher(table, host_, state_);
  for (const Command& command : table.all()) {
    if (command.name.starts_with("capture_")) continue;
    AnswerBox box;
    // Commands without required inputs do run, among them notify_frontend_ready, which shows the
    // overlay. That is why both process-wide overlay flags are put back after the loop.
    EXPECT_TRUE(dispatch(dispatcher, command.name, Json::object(), box)) << command.name;
    (void)box.wait();
    // The wait alone does not prove an answer, since it returns an error of its own when none
    // comes. The count tells the two apart.
    EXPECT_EQ(box.count(), 1u) << command.name;
  }
  (void)overlay::overlay_visible().exchange(false);
  (void)overlay::initial_show_pending().exchange(true);
}

}  // namespace
}  // namespace tovra::app
