// The page's messages in order, one script each while the page keeps up (text pieces at most one
// script a gap), together while it is busy (text pieces that follow each other joined), never
// behind an answer, and never held for good by a script that does not report back.
#include "host/page_outbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {
namespace {

// Stands in for the page and the clock at once. The two functions it hands to the outbox record
// what they are given and run nothing, so a test decides in which order scripts finish, gaps end
// and hold timers fire, without threads or real waiting.
class FakePage {
 public:
  // The outbox gets two ways out: one starts a script and is told of its end through done, the
  // other asks for a task after a delay. The delay is what tells the two kinds of task apart, so a
  // delay equal to neither constant fails the test that caused it.
  FakePage()
      : outbox_(std::make_unique<PageOutbox>(
            [this](const std::string& script, std::function<void()> done) {
              scripts.push_back(script);
              running.push_back(std::move(done));
            },
            [this](int delay_ms, std::function<void()> task) {
              if (delay_ms == PageOutbox::min_text_gap_ms) {
                gaps.push_back(std::move(task));
                return;
              }
              EXPECT_EQ(delay_ms, PageOutbox::max_hold_ms);
              timers.push_back(std::move(task));
            })) {}

  PageOutbox& outbox() { return *outbox_; }
  // Destroys the outbox but keeps the recorded callbacks, so that a test can still call them
  // afterwards, as a late page would.
  void destroy() { outbox_.reset(); }

  // The oldest script still running finishes.
  void finish_one() {
    // The callback is moved out and erased before it is called, because done() may start the next
    // script, and that pushes onto running while the call is under way. At least one script must
    // be running.
    auto done = std::move(running.front());
    running.erase(running.begin());
    done();
  }

  // The gap after each script ends.
  void end_gap() {
    // Same order as in finish_one: the task may send a script that asks for a new gap. There must
    // be a gap to end.
    auto task = std::move(gaps.front());
    gaps.erase(gaps.begin());
    task();
  }

  // Keeps the started scripts in order, finished ones included, so its size is the number sent so
  // far.
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> running;
  // Fired timers are not taken out, so the size counts the holds asked for since the start.
  std::vector<std::function<void()>> timers;
  std::vector<std::function<void()>> gaps;

 private:
  // Declared last, so it is built after the vectors its callbacks write to and destroyed before
  // them.
  std::unique_ptr<PageOutbox> outbox_;
};

// A single message follows as callback, comma, message and a closing parenthesis. In the list form
// below, the pairs are flattened into one array and closed by "])".
const std::string one = "window.__TOVRA__&&window.__TOVRA__.deliver(";
const std::string many = "window.__TOVRA__&&window.__TOVRA__.deliverAll([";

Json json(std::string_view text) {
  return Json::parse(text);
}

// The [callback, message, ...] list a deliverAll script hands to the page.
Json delivered(const std::string& script) {
  // rfind from position 0 can match at the start alone, which makes it a prefix test.
  EXPECT_EQ(script.rfind(many, 0), 0u) << script;
  // Starts at the "[" that ends the prefix and stops before the final ")", leaving a JSON array to
  // parse.
  return Json::parse(script.substr(many.size() - 1, script.size() - many.size()));
}

// Builds the shape that may be joined: a type and a string under data, with no other key.
Json piece(std::string_view type, std::string_view text) {
  return Json{{"type", type}, {"data", text}};
}

// "Done" goes out within the gap after the first script because it is no text piece. "b" is one,
// so the gap is ended before it is pushed.
TEST(PageOutbox, AnIdlePageGetsEachMessageAtOnce) {
  FakePage page;
  page.outbox().push(7, json(R"({"type":"Token","data":"a"})"));
  page.finish_one();
  page.outbox().push(7, json(R"({"type":"Done"})"));
  page.finish_one();
  page.end_gap();
  page.outbox().push(7, json(R"({"type":"Token","data":"b"})"));
  EXPECT_EQ(page.scripts, (std::vector<std::string>{one + R"(7,{"type":"Token","data":"a"}))",
                                                    one + R"(7,{"type":"Done"}))",
                                                    one + R"(7,{"type":"Token","data":"b"}))"}));
  EXPECT_TRUE(page.timers.empty());
}

// Two conditions hold text back, a running script and an unfinished gap, and both must be over.
// Here "b" and "c" meet the gap and leave as "bc", while "d" outlasts its gap and leaves when the
// script ends.
TEST(PageOutbox, TextPiecesForAPageThatKeepsUpWaitForTheGapAfterTheLastScript) {
  FakePage page;
  page.outbox().push(1, piece("Token", "a"));
  page.finish_one();
  page.outbox().push(1, piece("Token", "b"));
  page.outbox().push(1, piece("Token", "c"));
  ASSERT_EQ(page.scripts.size(), 1u) << "within the gap";
  page.end_gap();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], one + "1," + to_json_text(piece("Token", "bc")) + ")");
  page.outbox().push(1, piece("Token", "d"));
  page.end_gap();
  EXPECT_EQ(page.scripts.size(), 2u) << "the page is still busy with the last script";
  page.finish_one();
  ASSERT_EQ(page.scripts.size(), 3u);
  page.finish_one();
  // "e" has to wait for the gap, yet "Done" may not overtake it, so the two leave together in one
  // list.
  page.outbox().push(1, piece("Token", "e"));
  page.outbox().push(1, json(R"({"type":"Done"})"));
  ASSERT_EQ(page.scripts.size(), 4u) << "a message that is no text piece does not wait";
  EXPECT_EQ(delivered(page.scripts[3]),
            (Json{1, piece("Token", "e"), 1, json(R"({"type":"Done"})")}));
}

// Plain strings are no text pieces and stay separate. The order is that of the pushes across
// callbacks: the last message for callback 1 stays behind the one for callback 2.
TEST(PageOutbox, MessagesForABusyPageGoTogetherInOrderWhenItIsDone) {
  FakePage page;
  page.outbox().push(1, "a");
  page.outbox().push(1, "b");
  page.outbox().push(2, json(R"({"event":"x"})"));
  page.outbox().push(1, "c");
  ASSERT_EQ(page.scripts.size(), 1u) << "the later ones wait for the first script";
  page.finish_one();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], many + R"(1,"b",2,{"event":"x"},1,"c"]))");
  page.finish_one();
  EXPECT_EQ(page.scripts.size(), 2u) << "nothing left to send";
}

// Neighbours join when callback and type agree and the message is a plain text piece: "a" and "b"
// become "ab". A change of type ("e"), of callback ("f") or a message in between ("h") starts a
// new piece. Equal errors stay two messages, and an extra key or data that is no string rules
// joining out.
TEST(PageOutbox, TextPiecesThatFollowEachOtherReachABusyPageAsOne) {
  FakePage page;
  const Json error = json(R"({"type":"Error","data":{"kind":"Other","message":"m"}})");
  const std::vector<std::pair<int64_t, Json>> pushed = {
      {1, piece("Token", "first")},  // goes out at once
      {1, piece("Token", "a")},
      {1, piece("Token", "b")},
      {1, piece("ThinkingToken", "c")},
      {1, piece("ThinkingToken", "d")},
      {1, piece("Token", "e")},
      {2, piece("Token", "f")},
      {1, piece("Token", "g")},
      {2, json(R"({"event":"x"})")},
      {1, piece("Token", "h")},
      {1, error},
      {1, error},
      {1, json(R"({"type":"Token","data":"i","more":1})")},
      {1, json(R"({"type":"Token","data":["j"]})")},
      {1, json(R"({"type":"Done"})")},
  };
  // Nothing finishes during the loop, so the first piece keeps the page busy and the rest gather
  // behind it.
  for (const auto& [callback, message] : pushed) page.outbox().push(callback, message);
  ASSERT_EQ(page.scripts.size(), 1u);
  page.finish_one();
  ASSERT_EQ(page.scripts.size(), 2u);
  const Json expected = {1, piece("Token", "ab"),
                         1, piece("ThinkingToken", "cd"),
                         1, piece("Token", "e"),
                         2, piece("Token", "f"),
                         1, piece("Token", "g"),
                         2, json(R"({"event":"x"})"),
                         1, piece("Token", "h"),
                         1, error,
                         1, error,
                         1, json(R"({"type":"Token","data":"i","more":1})"),
                         1, json(R"({"type":"Token","data":["j"]})"),
                         1, json(R"({"type":"Done"})")};
  EXPECT_EQ(delivered(page.scripts[1]), expected);
}

TEST(PageOutbox, JoinedPiecesHoldTheTextsEachWouldHaveDelivered) {
  // Quotes, escapes, line feeds, non-ASCII, and bytes that are no UTF-8 (each replaced as it
  // would be alone, never joined into a character).
  const std::vector<std::string> texts = {"say \"", "\\n\n", "\t\x01",   "caf\u00e9 \u2603",
                                          "\xC3",   "\xA9",  "\xF0\x9F", "\x98\x80 end"};
  FakePage page;
  // Occupies the page, so that the texts that follow are held and joined.
  page.outbox().push(1, json(R"({"type":"Done"})"));
  std::string alone;
  for (const std::string& text : texts) {
    page.outbox().push(1, piece("Token", text));
    // Sends each text through the serializer by itself to get what a lone message would deliver.
    // The bytes C3 and A9 would form one character if joined raw, but must come out as two
    // replacements.
    alone += Json::parse(to_json_text(Json(text))).get<std::string>();
  }
  page.finish_one();
  page.end_gap();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], one + "1," + to_json_text(piece("Token", alone)) + ")");
}

// After the flush two scripts run at once. "c" therefore stays held when the first of them ends
// and goes out with the second.
TEST(PageOutbox, FlushSendsWhatWaitsEvenWhileAScriptRuns) {
  FakePage page;
  page.outbox().push(1, "a");
  page.outbox().push(1, "b");
  page.outbox().flush();  // an answer is about to go out
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], one + R"(1,"b"))");
  page.outbox().flush();
  EXPECT_EQ(page.scripts.size(), 2u) << "an empty flush sends nothing";
  page.outbox().push(1, "c");
  page.finish_one();
  EXPECT_EQ(page.scripts.size(), 2u) << "held until the last running script is done";
  page.finish_one();
  EXPECT_EQ(page.scripts.back(), one + R"(1,"c"))");
}

// After the reset two scripts are unfinished, but the one from before it no longer counts. Its
// late report must not release "next", which waits for the script carrying "new".
TEST(PageOutbox, ANewPageDropsWhatWaitsAndIsNotHeldByTheOldOnesScripts) {
  FakePage page;
  page.outbox().push(1, "old");
  page.outbox().push(1, "dropped");
  page.outbox().reset();
  page.outbox().push(3, "new");
  EXPECT_EQ(page.scripts, (std::vector<std::string>{one + R"(1,"old"))", one + R"(3,"new"))"}));
  page.outbox().push(3, "next");
  page.finish_one();  // the old page's script reports back late
  EXPECT_EQ(page.scripts.size(), 2u) << "the new page's script still runs";
  page.finish_one();
  EXPECT_EQ(page.scripts.back(), one + R"(3,"next"))");
}

// Firing the timer sends "b" and "c" although the script with "a" has not reported. That new
// script is itself running, so "d" is held again and needs a timer of its own.
TEST(PageOutbox, AScriptThatNeverReportsBackHoldsNothingForLong) {
  FakePage page;
  page.outbox().push(1, "a");
  page.outbox().push(1, "b");
  page.outbox().push(1, "c");
  ASSERT_EQ(page.timers.size(), 1u) << "one look for the held ones";
  page.timers.front()();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], many + R"(1,"b",1,"c"]))");
  page.outbox().push(1, "d");
  EXPECT_EQ(page.timers.size(), 2u) << "a new hold gets a new look";
}

// Both kinds of callback outlive the outbox here, and calling them must neither touch it nor send
// the held "b".
TEST(PageOutbox, LateReportsAfterTheWindowIsGoneDoNothing) {
  FakePage page;
  page.outbox().push(1, "a");
  page.outbox().push(1, "b");
  page.destroy();
  page.finish_one();
  page.timers.front()();
  EXPECT_EQ(page.scripts.size(), 1u);
}

}  // namespace
}  // namespace tovra::host
