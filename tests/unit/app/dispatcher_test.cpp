#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/command_table.h"
#include "dispatch_fixture.h"
#include "host/cancellation.h"
#include "overlay/overlay.h"

namespace tovra::app {
namespace {

using testing::answer_text;
using testing::AnswerBox;

// A small table whose handlers read arguments the way the real ones do and note that their body
// ran (after every input was read).
class DispatcherTest : public testing::DispatchFixture {
 protected:
  CommandTable table() {
    CommandTable t;
    t.add({"persist_message", RunsOn::ui_thread, [this](Invocation& call) -> Answer {
             auto id = call.text("conversationId");
             if (!id) return std::move(id).take_error();
             auto quote = call.optional_text("quotedText");
             if (!quote) return std::move(quote).take_error();
             auto think = call.boolean("think");
             if (!think) return std::move(think).take_error();
             body_ran_ = true;
             handler_thread_ = std::this_thread::get_id();
             return Json{{"id", *id}, {"quote", *quote ? Json(**quote) : Json(nullptr)}};
           }});
    t.add({"ask_ollama", RunsOn::async_task, [this](Invocation& call) -> Answer {
             handler_thread_ = std::this_thread::get_id();
             auto message = call.text("message");
             if (!message) return std::move(message).take_error();
             if (*message == "long") release_.wait();
             body_ran_ = true;
             return Json(*message);
           }});
    t.add({"throws_sync", RunsOn::ui_thread,
           [](Invocation&) -> Answer { throw std::runtime_error("broken"); }});
    t.add({"throws_async", RunsOn::async_task, [](Invocation&) -> Answer { throw 7; }});
    return t;
  }

  std::atomic<bool> body_ran_{false};
  std::thread::id handler_thread_;
  host::CancellationToken release_;
};

TEST_F(DispatcherTest, OnlyTheExactNameIsHandled) {
  Dispatcher dispatcher(table(), host_, state_);
  for (const char* name : {"Persist_message", "PERSIST_MESSAGE", "persist_message ",
                           " persist_message", "persist_messag", "persist_message\n", ""}) {
    AnswerBox box;
    EXPECT_FALSE(dispatch(dispatcher, name, Json::object(), box)) << '"' << name << '"';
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
    EXPECT_EQ(box.count(), 1u);
  });
  EXPECT_EQ(handler_thread_, ui);
  EXPECT_EQ(answer_text(box.wait()), R"(ok:{"id":"c","quote":null})");
}

struct ArgumentCase {
  const char* name;
  Json args;
  std::string expected;
  bool body_runs;
};

class DispatcherArguments : public DispatcherTest,
                            public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(DispatcherArguments, AreReadByKeyAndKindBeforeTheBodyRuns) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox box;
  ASSERT_TRUE(dispatch(dispatcher, "persist_message", GetParam().args, box));
  EXPECT_EQ(answer_text(box.wait()), GetParam().expected);
  EXPECT_EQ(body_ran_.load(), GetParam().body_runs);
}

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
  host_.run_on_ui_and_wait([&] {
    ui = std::this_thread::get_id();
    EXPECT_TRUE(dispatcher.dispatch("ask_ollama", {{"message", "long"}}, box.reply()));
  });
  EXPECT_EQ(box.count(), 0u);  // still running
  release_.cancel();
  EXPECT_EQ(answer_text(box.wait()), R"(ok:"long")");
  EXPECT_NE(handler_thread_, ui);
}

TEST_F(DispatcherTest, AsyncArgumentFailureRejectsWithoutRunningTheBody) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox box;
  ASSERT_TRUE(dispatch(dispatcher, "ask_ollama", {{"message", 12}}, box));
  EXPECT_EQ(answer_text(box.wait()),
            "error:invalid args `message` for command `ask_ollama`: invalid type: number `12`, "
            "expected a string");
  EXPECT_FALSE(body_ran_);
}

TEST_F(DispatcherTest, ALongAsyncCallKeepsNeitherAsyncNorSyncCallsWaiting) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox long_call, quick_async, quick_sync;
  ASSERT_TRUE(dispatch(dispatcher, "ask_ollama", {{"message", "long"}}, long_call));
  ASSERT_TRUE(dispatch(dispatcher, "ask_ollama", {{"message", "quick"}}, quick_async));
  ASSERT_TRUE(dispatch(dispatcher, "persist_message", {{"conversationId", "c"}, {"think", true}},
                       quick_sync));
  EXPECT_EQ(answer_text(quick_async.wait()), R"(ok:"quick")");
  EXPECT_TRUE(quick_sync.wait().ok());
  EXPECT_EQ(long_call.count(), 0u);
  release_.cancel();
  EXPECT_TRUE(long_call.wait().ok());
}

TEST_F(DispatcherTest, AThrowingHandlerIsAnsweredOnceWithAnError) {
  Dispatcher dispatcher(table(), host_, state_);
  AnswerBox sync_box, async_box;
  ASSERT_TRUE(dispatch(dispatcher, "throws_sync", Json::object(), sync_box));
  ASSERT_TRUE(dispatch(dispatcher, "throws_async", Json::object(), async_box));
  EXPECT_EQ(answer_text(sync_box.wait()), "error:command throws_sync failed: broken");
  EXPECT_EQ(answer_text(async_box.wait()), "error:command throws_async failed");
}

TEST(CommandTable, HoldsEverySurfaceNameOnceWithItsRunMode) {
  auto surface = command_surface();
  ASSERT_EQ(surface.size(), 28u);
  size_t async_count = 0;
  for (const auto& entry : surface) async_count += entry.runs_on == RunsOn::async_task;
  EXPECT_EQ(async_count, 6u);

  CommandTable table = make_command_table();
  for (const Command& command : table.all()) {
    auto entry = std::find_if(surface.begin(), surface.end(),
                              [&](const auto& e) { return e.name == command.name; });
    ASSERT_NE(entry, surface.end()) << command.name;
    EXPECT_EQ(entry->runs_on, command.runs_on) << command.name;
    EXPECT_EQ(std::count_if(table.all().begin(), table.all().end(),
                            [&](const Command& c) { return c.name == command.name; }),
              1)
        << command.name;
  }
  EXPECT_EQ(table.all().size(), 28u);
  EXPECT_NE(table.find("notify_frontend_ready"), nullptr);
}

// Every registered command is handled and answered exactly once, even with no arguments and no
// shared objects. The two screen captures are left out: they would really capture the screen.
TEST_F(DispatcherTest, EveryRegisteredCommandIsAnsweredOnceWithEmptyArguments) {
  const CommandTable table = make_command_table();
  Dispatcher dispatcher(table, host_, state_);
  for (const Command& command : table.all()) {
    if (command.name.starts_with("capture_")) continue;
    AnswerBox box;
    EXPECT_TRUE(dispatch(dispatcher, command.name, Json::object(), box)) << command.name;
    (void)box.wait();
    EXPECT_EQ(box.count(), 1u) << command.name;
  }
  (void)overlay::overlay_visible().exchange(false);
  (void)overlay::initial_show_pending().exchange(true);
}

}  // namespace
}  // namespace tovra::app
