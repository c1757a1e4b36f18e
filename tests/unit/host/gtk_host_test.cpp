// The host's call routing and its one FIFO to the UI thread, without a window: the test thread
// is the UI thread and turns the GLib main context by hand.
#include "host/gtk/gtk_host.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tovra::host {
namespace {

struct Answered {
  bool done = false;
  Result<Json> answer = Json(nullptr);
};

class GtkHostCalls : public ::testing::Test {
 protected:
  GtkHostCalls() : context_(build_generated_context(assets_)), host_(context_, {"tovra"}) {
    host_.accept_calls();
  }

  // Turns the main context until `done` or two seconds have passed.
  template <class Predicate>
  bool turn_until(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  Answered call(const std::string& command, Json args = Json::object(), bool app_page = true) {
    Answered result;
    host_.handle_call({command, std::move(args), app_page}, [&](Result<Json> answer) {
      result.answer = std::move(answer);
      result.done = true;
    });
    EXPECT_FALSE(result.done) << "answers pass the UI queue";
    EXPECT_TRUE(turn_until([&] { return result.done; })) << command;
    return result;
  }

  EmbeddedAssetTable assets_;
  ApplicationContext context_;
  gtk::GtkHost host_;
};

TEST_F(GtkHostCalls, RefusalsAndUnknownCommands) {
  host_.set_command_router([](const std::string&, Json, auto) { return false; });
  struct Case {
    const char* command;
    bool app_page;
    const char* error;
  };
  const Case cases[] = {
      {.command = "no_such_command",
       .app_page = true,
       .error = "Command no_such_command not found"},
      {.command = "plugin:window|internal_toggle_maximize",
       .app_page = true,
       .error = "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {.command = "plugin:window|show",
       .app_page = true,
       .error = "Command plugin:window|show not allowed by ACL"},
      {.command = "plugin:window|hide",
       .app_page = false,
       .error = "Command plugin:window|hide not allowed by ACL"},
      {.command = "notify_frontend_ready",
       .app_page = false,
       .error = "Command notify_frontend_ready not allowed by ACL"},
      {.command = "plugin:app|version",
       .app_page = true,
       .error = "Command plugin:app|version is not supported by this host"},
  };
  for (const Case& c : cases) {
    Answered result = call(c.command, Json::object(), c.app_page);
    ASSERT_FALSE(result.answer.ok()) << c.command;
    EXPECT_EQ(result.answer.error(), c.error);
  }
}

TEST_F(GtkHostCalls, EventListenersGetIdsAndBadArgumentsAreRejected) {
  Answered first = call("plugin:event|listen", {{"event", "tovra://visibility"}, {"handler", 4}});
  Answered second = call("plugin:event|listen", {{"event", "tovra://onboarding"}, {"handler", 5}});
  ASSERT_TRUE(first.answer.ok());
  ASSERT_TRUE(second.answer.ok());
  EXPECT_NE(*first.answer, *second.answer);
  EXPECT_TRUE(
      call("plugin:event|unlisten", {{"event", "tovra://visibility"}, {"eventId", *first.answer}})
          .answer.ok());
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "x"}}).answer.ok());
  EXPECT_FALSE(call("plugin:event|listen", {{"event", 3}, {"handler", 4}}).answer.ok());
  EXPECT_FALSE(call("plugin:event|unlisten", {{"event", "x"}}).answer.ok());
}

TEST_F(GtkHostCalls, ProgramCommandsAnswerAfterWhatTheyPostedFromAnyThread) {
  std::vector<std::string> order;
  host_.set_command_router([&](const std::string& name, Json args, auto reply) {
    if (name != "stream") return false;
    std::thread([&, args, reply] {
      for (int i = 0; i < 50; ++i) host_.post_to_ui([&, i] { order.push_back(std::to_string(i)); });
      reply(Json(args["n"]));
    }).detach();
    return true;
  });
  Answered result;
  host_.handle_call({"stream", {{"n", 7}}, true}, [&](Result<Json> answer) {
    order.push_back("answer");
    result.answer = std::move(answer);
    result.done = true;
  });
  ASSERT_TRUE(turn_until([&] { return result.done; }));
  ASSERT_TRUE(result.answer.ok());
  EXPECT_EQ(*result.answer, 7);
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], std::to_string(i));
  EXPECT_EQ(order.back(), "answer");
}

TEST_F(GtkHostCalls, PostedTasksKeepTheirOrderAcrossThreads) {
  std::vector<std::pair<int, int>> ran;  // (thread, sequence)
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) host_.post_to_ui([&, t, i] { ran.emplace_back(t, i); });
    });
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(host_.on_ui_thread());
  ASSERT_TRUE(turn_until([&] { return ran.size() == 800; }));
  std::vector<int> last(4, -1);
  for (auto [t, i] : ran) {
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

TEST(GtkHostStartup, CallsBeforeTheSetupStepWaitInOrder) {
  EmbeddedAssetTable assets;
  ApplicationContext context = build_generated_context(assets);
  gtk::GtkHost host(context, {"tovra"});
  std::vector<std::string> routed;
  host.set_command_router([&](const std::string& name, Json, auto reply) {
    routed.push_back(name);
    reply(Json(nullptr));
    return true;
  });
  int answered = 0;
  for (const char* name : {"first", "second"})
    host.handle_call({name, Json::object(), true}, [&](Result<Json>) { ++answered; });
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(routed.empty());
  host.accept_calls();
  EXPECT_EQ(routed, (std::vector<std::string>{"first", "second"}));
  while (answered < 2) g_main_context_iteration(nullptr, TRUE);
}

TEST_F(GtkHostCalls, ChannelsFromReferences) {
  EXPECT_TRUE(host_.channel_from({{"__channel", 12}}));
  EXPECT_FALSE(host_.channel_from({{"__channel", "12"}}));
  EXPECT_FALSE(host_.channel_from(Json(12)));
  EXPECT_FALSE(host_.channel_from(Json::object()));
  auto channel = host_.channel_from({{"__channel", 3}});
  EXPECT_TRUE(channel->send({{"type", "Done"}}));
  host_.page_changed();  // the page that held callback 3 is gone
  EXPECT_FALSE(channel->send({{"type", "Done"}}));
}

// The clipboard stands in: the built-in answers with what it holds, read off the UI thread.
class FixedClipboard final : public ClipboardImageSource {
 public:
  explicit FixedClipboard(ClipboardContent content) : content_(std::move(content)) {}
  void read(std::function<void(ClipboardContent)> done) override { done(content_); }

 private:
  ClipboardContent content_;
};

TEST_F(GtkHostCalls, ClipboardImagesBuiltinAnswersWithTheClipboardsImages) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  ClipboardContent content;
  content.image = ClipboardImage{"image/png", png};
  host_.set_clipboard_image_source(std::make_unique<FixedClipboard>(content));
  Answered result = call("plugin:clipboard|read_images");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  ASSERT_EQ(result.answer->size(), 1u);
  EXPECT_EQ((*result.answer)[0]["type"], "image/png");

  host_.set_clipboard_image_source(std::make_unique<FixedClipboard>(ClipboardContent{}));
  EXPECT_EQ(*call("plugin:clipboard|read_images").answer, Json::array());
  Answered refused = call("plugin:clipboard|read_images", Json::object(), false);
  ASSERT_FALSE(refused.answer.ok());
  EXPECT_EQ(refused.answer.error(), "Command plugin:clipboard|read_images not allowed by ACL");
}

}  // namespace
}  // namespace tovra::host
