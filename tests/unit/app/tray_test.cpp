/*
 * Checks the tray's menu and icon descriptions and what their callbacks do. The tests build the
 * descriptions, call the callbacks on the host's UI thread as a tray would, and then read the
 * effects: the global overlay visibility flag, the lines sent to the page and the exit status
 * requested from the host. Because the visibility flag is shared by the whole process, it is reset
 * before each test and between table rows.
 */
#include "app/tray.h"

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "engine/generation_state.h"
#include "overlay/overlay.h"

namespace tovra::app {
namespace {

using Event = host::TrayIconEvent;

class TrayTest : public testing::DispatchFixture {
 protected:
  void SetUp() override { (void)overlay::overlay_visible().exchange(false); }
  // Blocks until the work has run, so a test can read the flag, the lines and the exit status
  // straight afterwards.
  void on_ui(std::function<void()> work) { host_.run_on_ui_and_wait(std::move(work)); }
};

TEST_F(TrayTest, SpecHasTheTwoItemsTooltipAndMenuOnEitherButton) {
  host::TrayMenuSpec menu = make_tray_menu(host_, state_);
  ASSERT_EQ(menu.items.size(), 2u);
  EXPECT_EQ(menu.items[0].id, "show");
  EXPECT_EQ(menu.items[0].label, "Open Idrevan Plenx");
  EXPECT_EQ(menu.items[1].id, "quit");
  EXPECT_EQ(menu.items[1].label, "Quit");
  host::TraySpec spec = make_tray_spec(host_);
  EXPECT_EQ(spec.tooltip, "Idrevan Plenx");
  EXPECT_TRUE(spec.menu_on_left_click);
  // An empty std::function would throw when called, so both callbacks must be set.
  ASSERT_TRUE(menu.on_menu && spec.on_icon);
}

// Kind, button and state must all match: the first row has the only accepted combination, and the
// others each change one part of it. Reacting to the press as well would toggle twice for one
// click.
TEST_F(TrayTest, OnlyARightButtonReleaseTogglesTheOverlay) {
  struct Case {
    Event event;
    bool toggles;
  };
  const Case cases[] = {
      {{Event::Kind::click, Event::Button::right, Event::State::up}, true},
      {{Event::Kind::click, Event::Button::right, Event::State::down}, false},
      {{Event::Kind::click, Event::Button::left, Event::State::up}, false},
      {{Event::Kind::click, Event::Button::middle, Event::State::up}, false},
      {{Event::Kind::double_click, Event::Button::right, Event::State::up}, false},
      {{Event::Kind::enter, Event::Button::right, Event::State::up}, false},
      {{Event::Kind::move, Event::Button::right, Event::State::up}, false},
      {{Event::Kind::leave, Event::Button::right, Event::State::up}, false},
  };
  host::TraySpec spec = make_tray_spec(host_);
  for (const Case& c : cases) {
    (void)overlay::overlay_visible().exchange(false);
    // Each event starts from a hidden overlay, so a visible flag afterwards can only come from
    // this event.
    on_ui([&] { spec.on_icon(c.event); });
    EXPECT_EQ(overlay::overlay_visible().load(), c.toggles)
        << static_cast<int>(c.event.kind) << "/" << static_cast<int>(c.event.button) << "/"
        << static_cast<int>(c.event.state);
  }
  // The one toggle that happened showed the overlay without a quote.
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]["payload"]["state"], "show");
  EXPECT_TRUE(lines()[0]["payload"]["selected_text"].is_null());
  // On a visible overlay the release asks the page to hide.
  (void)overlay::overlay_visible().exchange(true);
  on_ui([&] { spec.on_icon(cases[0].event); });
  // The line from the loop is still in the list, so the newest one is read.
  EXPECT_EQ(lines().back()["payload"]["state"], "hide-request");
}

TEST_F(TrayTest, ShowItemShowsOnceAndUnknownItemsAreIgnored) {
  host::TrayMenuSpec menu = make_tray_menu(host_, state_);
  on_ui([&] {
    menu.on_menu("show");
    menu.on_menu("show");  // already visible: nothing
    menu.on_menu("Show");
    menu.on_menu("");
  });
  // Of the four calls only the first sends a line: the second finds the overlay visible, "Show"
  // differs in case, and the empty id matches no item.
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_FALSE(host_.exit_status().has_value());
}

TEST_F(TrayTest, QuitCancelsTheRunningAnswerThenExitsWithZero) {
  auto generation = std::make_shared<engine::GenerationState>();
  // The test keeps this token so that it can see the cancellation after the quit.
  host::CancellationToken running;
  generation->set_generation_token(running);
  state_.put(generation);
  host::TrayMenuSpec menu = make_tray_menu(host_, state_);
  on_ui([&] { menu.on_menu("quit"); });
  // The status is optional, and an empty one does not equal 0, so this also proves that an exit
  // was requested.
  EXPECT_EQ(host_.exit_status(), 0);
  EXPECT_TRUE(running.is_cancelled());
  // A second cancel reports false: the quit has left no token behind to cancel.
  EXPECT_FALSE(generation->cancel_generation_token());
}

TEST_F(TrayTest, QuitWithNothingRunningStillExitsWithZero) {
  // The state object is registered but holds no token, so the quit has nothing to cancel and must
  // still reach the exit.
  state_.put(std::make_shared<engine::GenerationState>());
  on_ui([&] { tray_menu_event_handler(host_, state_, "quit"); });
  EXPECT_EQ(host_.exit_status(), 0);
}

}  // namespace
}  // namespace tovra::app
