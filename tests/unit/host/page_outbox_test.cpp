// The page's messages in order, one script each while the page keeps up, together while it is
// busy, never behind an answer, and never held for good by a script that does not report back.
#include "host/page_outbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovra::host {
namespace {

class FakePage {
 public:
  FakePage()
      : outbox_(std::make_unique<PageOutbox>(
            [this](const std::string& script, std::function<void()> done) {
              scripts.push_back(script);
              running.push_back(std::move(done));
            },
            [this](int delay_ms, std::function<void()> task) {
              EXPECT_EQ(delay_ms, PageOutbox::max_hold_ms);
              timers.push_back(std::move(task));
            })) {}

  PageOutbox& outbox() { return *outbox_; }
  void destroy() { outbox_.reset(); }

  // The oldest script still running finishes.
  void finish_one() {
    auto done = std::move(running.front());
    running.erase(running.begin());
    done();
  }

  std::vector<std::string> scripts;
  std::vector<std::function<void()>> running;
  std::vector<std::function<void()>> timers;

 private:
  std::unique_ptr<PageOutbox> outbox_;
};

const std::string one = "window.__TOVRA__&&window.__TOVRA__.deliver(";
const std::string many = "window.__TOVRA__&&window.__TOVRA__.deliverAll([";

TEST(PageOutbox, AnIdlePageGetsEachMessageAtOnce) {
  FakePage page;
  page.outbox().push(7, R"({"type":"Token","data":"a"})");
  page.finish_one();
  page.outbox().push(7, R"({"type":"Done"})");
  EXPECT_EQ(page.scripts, (std::vector<std::string>{one + R"(7,{"type":"Token","data":"a"}))",
                                                    one + R"(7,{"type":"Done"}))"}));
  EXPECT_TRUE(page.timers.empty());
}

TEST(PageOutbox, MessagesForABusyPageGoTogetherInOrderWhenItIsDone) {
  FakePage page;
  page.outbox().push(1, "\"a\"");
  page.outbox().push(1, "\"b\"");
  page.outbox().push(2, "{\"event\":\"x\"}");
  page.outbox().push(1, "\"c\"");
  ASSERT_EQ(page.scripts.size(), 1u) << "the later ones wait for the first script";
  page.finish_one();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], many + R"(1,"b",2,{"event":"x"},1,"c"]))");
  page.finish_one();
  EXPECT_EQ(page.scripts.size(), 2u) << "nothing left to send";
}

TEST(PageOutbox, FlushSendsWhatWaitsEvenWhileAScriptRuns) {
  FakePage page;
  page.outbox().push(1, "\"a\"");
  page.outbox().push(1, "\"b\"");
  page.outbox().flush();  // an answer is about to go out
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], one + R"(1,"b"))");
  page.outbox().flush();
  EXPECT_EQ(page.scripts.size(), 2u) << "an empty flush sends nothing";
  page.outbox().push(1, "\"c\"");
  page.finish_one();
  EXPECT_EQ(page.scripts.size(), 2u) << "held until the last running script is done";
  page.finish_one();
  EXPECT_EQ(page.scripts.back(), one + R"(1,"c"))");
}

TEST(PageOutbox, ANewPageDropsWhatWaitsAndIsNotHeldByTheOldOnesScripts) {
  FakePage page;
  page.outbox().push(1, "\"old\"");
  page.outbox().push(1, "\"dropped\"");
  page.outbox().reset();
  page.outbox().push(3, "\"new\"");
  EXPECT_EQ(page.scripts, (std::vector<std::string>{one + R"(1,"old"))", one + R"(3,"new"))"}));
  page.outbox().push(3, "\"next\"");
  page.finish_one();  // the old page's script reports back late
  EXPECT_EQ(page.scripts.size(), 2u) << "the new page's script still runs";
  page.finish_one();
  EXPECT_EQ(page.scripts.back(), one + R"(3,"next"))");
}

TEST(PageOutbox, AScriptThatNeverReportsBackHoldsNothingForLong) {
  FakePage page;
  page.outbox().push(1, "\"a\"");
  page.outbox().push(1, "\"b\"");
  page.outbox().push(1, "\"c\"");
  ASSERT_EQ(page.timers.size(), 1u) << "one look for the held ones";
  page.timers.front()();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], many + R"(1,"b",1,"c"]))");
  page.outbox().push(1, "\"d\"");
  EXPECT_EQ(page.timers.size(), 2u) << "a new hold gets a new look";
}

TEST(PageOutbox, LateReportsAfterTheWindowIsGoneDoNothing) {
  FakePage page;
  page.outbox().push(1, "\"a\"");
  page.outbox().push(1, "\"b\"");
  page.destroy();
  page.finish_one();
  page.timers.front()();
  EXPECT_EQ(page.scripts.size(), 1u);
}

}  // namespace
}  // namespace tovra::host
