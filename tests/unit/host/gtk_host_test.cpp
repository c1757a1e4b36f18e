// The GTK host's side of call routing (the shared rules are page_host_test's), its one FIFO to
// the UI thread and its channels, without a window: the test thread is the UI thread and turns
// the GLib main context by hand.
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

TEST_F(GtkHostCalls, WindowBuiltinsWithoutAWindowSaySo) {
  for (const char* command : {"plugin:window|hide", "plugin:window|start_dragging"}) {
    Answered result = call(command);
    ASSERT_FALSE(result.answer.ok()) << command;
    EXPECT_EQ(result.answer.error(), "window main not found");
  }
  Answered size = call("plugin:window|set_size", {{"width", 600}, {"height", 100}});
  ASSERT_FALSE(size.answer.ok());
  EXPECT_EQ(size.answer.error(), "window main not found");
}

TEST_F(GtkHostCalls, ChannelsFromReferences) {
  EXPECT_TRUE(host_.channel_from({{"__channel", 12}}));
  EXPECT_FALSE(host_.channel_from({{"__channel", "12"}}));
  EXPECT_FALSE(host_.channel_from(Json(12)));
  EXPECT_FALSE(host_.channel_from(Json::object()));
  // The page writes the one member and its positive callback id, and nothing looser is taken.
  EXPECT_FALSE(host_.channel_from({{"__channel", 12}, {"extra", 1}}));
  EXPECT_FALSE(host_.channel_from({{"__channel", std::uint64_t(1) << 63}}));
  EXPECT_FALSE(host_.channel_from({{"__channel", 0}}));
  auto channel = host_.channel_from({{"__channel", 3}});
  EXPECT_TRUE(channel->send({{"type", "Done"}}));
  host_.page_changed();  // the page that held callback 3 is gone
  EXPECT_FALSE(channel->send({{"type", "Done"}}));
}

}  // namespace
}  // namespace tovra::host
