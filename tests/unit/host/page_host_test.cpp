// The rules of page calls that both hosts share (PageHost), seen through the headless host: its
// window records what is done to it and its sink shows what reaches the page's callbacks.
#include "host/page_host.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <vector>

#include "host/channel_reference.h"
#include "host/headless/headless_host.h"
#include "recording_host.h"

namespace tovra::host {
namespace {

using headless::HeadlessHost;
using headless::WindowOperation;

// Lets a test on its own thread make page calls as if they were direct, although the host handles
// them on the UI thread and answers later.
class PageHostCalls : public testing::RecordingHostTest {
 protected:
  PageHostCalls() {
    // Until accept_calls has run the host holds calls back, so without this step call would wait
    // for ever.
    on_ui([&] { host_.accept_calls(); });
  }

  // Makes the call on the UI thread and waits for its one answer.
  Result<Json> call(const std::string& command, Json args = Json::object(), bool app_page = true) {
    std::promise<Result<Json>> answered;
    // replied is copied into answered_at_once inside the same UI task that made the call. A queued
    // answer cannot have run by then, and the test thread never reads replied itself, which the
    // answer may be writing at that moment.
    bool replied = false, answered_at_once = false;
    on_ui([&] {
      host_.handle_call({command, std::move(args), app_page}, [&](Result<Json> answer) {
        replied = true;
        // This comes last because it releases the waiting thread, after which the locals captured
        // by reference are gone. A second answer would make set_value throw.
        answered.set_value(std::move(answer));
      });
      answered_at_once = replied;
    });
    EXPECT_FALSE(answered_at_once) << command << ": answers pass the UI queue";
    return answered.get_future().get();
  }
};

TEST_F(PageHostCalls, RefusalsAndUnknownCommands) {
  // A router that returns false does not know the command, which is what leads to the "not found"
  // answer.
  on_ui([&] { host_.set_command_router([](const std::string&, Json, Reply) { return false; }); });
  struct Case {
    const char* command;
    bool app_page;
    const char* error;
  } cases[] = {
      {"no_such_command", true, "Command no_such_command not found"},
      {"plugin:window|internal_toggle_maximize", true,
       "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {"plugin:window|show", true, "Command plugin:window|show not allowed by ACL"},
      {"plugin:window|hide", false, "Command plugin:window|hide not allowed by ACL"},
      {"notify_frontend_ready", false, "Command notify_frontend_ready not allowed by ACL"},
      {"plugin:app|version", true, "Command plugin:app|version is not supported by this host"},
  };
  // Three kinds of refusal are told apart. An unknown name is "not found"; a command outside the
  // permitted set, or a permitted one such as hide from a page that is not the app's, is "not
  // allowed by ACL"; and plugin:app|version passes that check but has nothing behind it here.
  for (const Case& c : cases) {
    Result<Json> answer = call(c.command, Json::object(), c.app_page);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
  // A refusal must come before any effect, so the window has recorded nothing.
  EXPECT_TRUE(take_window_operations().empty());
}

TEST_F(PageHostCalls, ListenersGetTheEventsOfTheirNameUntilUnlistenedOrThePageChanges) {
  Result<Json> first =
      call("plugin:event|listen", {{"event", "tovra://visibility"}, {"handler", 4}});
  Result<Json> second =
      call("plugin:event|listen", {{"event", "tovra://onboarding"}, {"handler", 5}});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  // Unlistening goes by this id, so two listeners may not share one.
  EXPECT_NE(*first, *second);

  // An event from the host shows up in the sink as a line of its own and then once per matching
  // listener. The page's emit gives only the listener's line, and its missing payload arrives as
  // null.
  ASSERT_TRUE(host_.emit("tovra://visibility", {{"state", "show"}}));
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "tovra://onboarding"}}).ok());
  EXPECT_EQ(
      take_lines(),
      (std::vector<Json>{
          {{"event", "tovra://visibility"}, {"payload", {{"state", "show"}}}},
          {{"callback", 4},
           {"message",
            {{"event", "tovra://visibility"}, {"id", *first}, {"payload", {{"state", "show"}}}}}},
          {{"callback", 5},
           {"message", {{"event", "tovra://onboarding"}, {"id", *second}, {"payload", nullptr}}}},
      }));

  // The first listener goes by its id and the second by the change of page, so the two ways of
  // ending a subscription are each covered by one of the events that follow.
  ASSERT_TRUE(
      call("plugin:event|unlisten", {{"event", "tovra://visibility"}, {"eventId", *first}}).ok());
  ASSERT_TRUE(host_.emit("tovra://visibility", nullptr));
  on_ui([&] { host_.page_changed(); });
  ASSERT_TRUE(host_.emit("tovra://onboarding", nullptr));
  // The host's own event lines are still expected here; only lines addressed to a callback would
  // show a listener that outlived its end.
  for (const Json& line : take_lines()) EXPECT_FALSE(line.contains("callback")) << line;
}

TEST_F(PageHostCalls, BuiltinArgumentsAreReadByKeyAndKind) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"plugin:event|listen",
       {{"event", 3}, {"handler", 4}},
       "invalid args `event` for command `listen`: invalid type: number `3`, expected a string"},
      {"plugin:event|listen",
       {{"event", "e"}, {"handler", 1.5}},
       "invalid args `handler` for command `listen`: invalid type: number `1.5`, expected i64"},
      {"plugin:event|listen",
       {{"event", "e"}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"plugin:event|unlisten",
       {{"event", "e"}},
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
       "eventId"},
      {"plugin:event|emit",
       {{"payload", 1}},
       "invalid args `event` for command `emit`: command emit missing required key event"},
      {"plugin:window|set_size",
       {{"width", "600"}, {"height", 10}},
       "invalid args `width` for command `set_size`: invalid type: string \"600\", expected f64"},
      {"plugin:window|set_size",
       {{"width", std::numeric_limits<double>::infinity()}, {"height", 10}},
       "invalid args: the size must be finite"},
  };
  // The message names the argument and the command without its plugin prefix, and tells a missing
  // key from a value of the wrong kind. Infinity is of the right kind, a number, so it gets past
  // that check and is refused by a separate one.
  for (const Case& c : cases) {
    Result<Json> answer = call(c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command << " " << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(take_window_operations().empty());
}

TEST_F(PageHostCalls, WindowBuiltinsActOnTheWindowMain) {
  for (const char* command :
       {"plugin:window|hide", "plugin:window|minimize", "plugin:window|start_dragging"})
    EXPECT_EQ(*call(command), nullptr) << command;
  EXPECT_EQ(*call("plugin:window|set_size", {{"width", 600}, {"height", 120.5}}), nullptr);
  // The size may also come wrapped in a "value" member; both shapes end as the same kind of window
  // operation.
  EXPECT_EQ(*call("plugin:window|set_size", {{"value", {{"width", 300}, {"height", 40}}}}),
            nullptr);
  EXPECT_EQ(take_window_operations(), (std::vector<WindowOperation>{{"hide", {}},
                                                                    {"minimize", {}},
                                                                    {"start_dragging", {}},
                                                                    {"set_size", {600, 120.5}},
                                                                    {"set_size", {300, 40}}}));
}

TEST(PageHostStartup, CallsBeforeTheSetupStepWaitInOrder) {
  // A host of its own, because the fixture's constructor has already told its host to accept
  // calls.
  HeadlessHost host;
  std::vector<std::string> routed;
  std::promise<void> both;
  int answered = 0;
  host.run_on_ui_and_wait([&] {
    host.set_command_router([&](const std::string& name, Json, Reply reply) {
      routed.push_back(name);
      reply(Json(nullptr));
      return true;
    });
    for (const char* name : {"first", "second"})
      host.handle_call({name, Json::object(), true}, [&](Result<Json>) {
        // The second answer releases the test thread, which may look at routed only after that.
        if (++answered == 2) both.set_value();
      });
  });
  // A separate UI task gives a call that was merely queued by the first one its chance to run. If
  // routed is still empty, the calls are truly being held back.
  host.run_on_ui_and_wait([&] { EXPECT_TRUE(routed.empty()); });
  host.run_on_ui_and_wait([&] { host.accept_calls(); });
  // The answers pass the UI queue, so they may still be on their way when the task that called
  // accept_calls has finished.
  both.get_future().wait();
  EXPECT_EQ(routed, (std::vector<std::string>{"first", "second"}));
}

// The clipboard stands in: the built-in answers with what it holds, read off the UI thread.
class FixedClipboard final : public ClipboardImageSource {
 public:
  explicit FixedClipboard(ClipboardContent content) : content_(std::move(content)) {}
  // Calls done before returning, on whichever thread called read. It passes a copy, so the same
  // content can be read again.
  void read(std::function<void(ClipboardContent)> done) override { done(content_); }

 private:
  ClipboardContent content_;
};

TEST_F(PageHostCalls, ClipboardImagesBuiltinAnswersWithTheClipboardsImages) {
  EXPECT_EQ(*call("plugin:clipboard|read_images"), Json::array());  // none: an empty clipboard
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  ClipboardContent content;
  content.image = ClipboardImage{"image/png", png};
  // The source is replaced on the UI thread, where the host's calls are handled.
  on_ui([&] { host_.set_clipboard_image_source(std::make_unique<FixedClipboard>(content)); });
  Result<Json> answer = call("plugin:clipboard|read_images");
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0]["type"], "image/png");
  // The last argument marks a page that is not the app's. It is refused even though the clipboard
  // now holds an image.
  Result<Json> refused = call("plugin:clipboard|read_images", Json::object(), false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command plugin:clipboard|read_images not allowed by ACL");
}

TEST_F(PageHostCalls, TheOutlineBuiltinReadsItsBoxes) {
  const Json box = {{"x", 28}, {"y", 16}, {"width", 544}, {"height", 64}, {"radius", 16}};
  EXPECT_EQ(*call("plugin:shape|set_outline", {{"boxes", {box}}}), nullptr);
  // A string in place of the list is refused as a whole, and the error quotes the value it was
  // given.
  Result<Json> refused = call("plugin:shape|set_outline", {{"boxes", "all"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "invalid args `boxes` for command `set_outline`: invalid type: string \"all\", "
            "expected a sequence");
}

TEST_F(PageHostCalls, DroppedImagesAreNoneWhereTheBackEndReceivesNoDrops) {
  // The answer is an empty list and not an error, just as for an empty clipboard.
  EXPECT_EQ(*call("plugin:drop|read_images"), Json::array());
}

TEST(ChannelReference, OnlyTheOneMemberWithAPositiveIntegerRefersToAChannel) {
  // This is 2^63, one more than a signed 64-bit integer can hold. The sum is made in unsigned
  // arithmetic because the signed one would overflow.
  const std::uint64_t past_int64 = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
  struct Case {
    Json reference;
    std::optional<std::int64_t> id;
  } cases[] = {
      {{{"__channel", 12}}, 12},
      {{{"__channel", std::numeric_limits<std::int64_t>::max()}},
       std::numeric_limits<std::int64_t>::max()},
      {{{"__channel", 12}, {"extra", 1}}, std::nullopt},
      {{{"__channel", past_int64}}, std::nullopt},
      {{{"__channel", 0}}, std::nullopt},
      {{{"__channel", -3}}, std::nullopt},
      {{{"__channel", 1.5}}, std::nullopt},
      {{{"__channel", "12"}}, std::nullopt},
      {{{"channel", 12}}, std::nullopt},
      {Json::object(), std::nullopt},
      {Json(12), std::nullopt},
      {Json::array({12}), std::nullopt},
  };
  // The largest signed value is still an id, while zero, negatives, fractions, digits in a string
  // and any second member give none.
  for (const Case& c : cases) EXPECT_EQ(channel_id_of(c.reference), c.id) << c.reference;
  // The two functions are inverse: what channel_reference writes, channel_id_of reads back.
  EXPECT_EQ(channel_id_of(channel_reference(7)), 7);
}

TEST(ChannelReference, TheHeadlessHostFindsOnlyTheChannelsItMade) {
  HeadlessHost host;
  const Json reference = host.new_channel();
  EXPECT_TRUE(host.channel_from(reference));
  // One past a real id is well formed but was never handed out, so the form of a reference alone
  // does not make a channel.
  EXPECT_FALSE(host.channel_from(channel_reference(*channel_id_of(reference) + 1)));
  // The reverse case: the id is known, but the extra member spoils the reference.
  Json with_extra = reference;
  with_extra["extra"] = true;
  EXPECT_FALSE(host.channel_from(with_extra));
}

}  // namespace
}  // namespace tovra::host
