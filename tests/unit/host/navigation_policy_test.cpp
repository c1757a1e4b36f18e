/*
 * Checks decide_navigation against a table of addresses, each combined with whether a new window
 * was asked for and whether the user acted. Each row expects two answers: whether the page itself
 * loads the address and whether it goes to the browser. No row expects both, and a row with
 * neither is a navigation that is simply dropped.
 */
#include "host/navigation_policy.h"

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

TEST(NavigationPolicy, OnlyTheAppSchemeLoadsAndUserLinksGoToTheBrowser) {
  struct Case {
    const char* uri;
    bool new_window;
    bool user_gesture;
    bool load;
    bool browser;
  };
  const Case cases[] = {
      {.uri = "tovra://localhost/index.html",
       .new_window = false,
       .user_gesture = false,
       .load = true,
       .browser = false},
      {.uri = "tovra://localhost/",
       .new_window = false,
       .user_gesture = true,
       .load = true,
       .browser = false},
      {.uri = "tovra://localhost.evil.example/",
       .new_window = false,
       .user_gesture = true,
       .load = false,
       .browser = false},
      {.uri = "tovra://localhost@evil.example/",
       .new_window = false,
       .user_gesture = true,
       .load = false,
       .browser = false},
      // No second window.
      {.uri = "tovra://localhost/index.html",
       .new_window = true,
       .user_gesture = true,
       .load = false,
       .browser = false},
      {.uri = "https://example.com/",
       .new_window = false,
       .user_gesture = true,
       .load = false,
       .browser = true},
      {.uri = "http://example.com/",
       .new_window = true,
       .user_gesture = true,
       .load = false,
       .browser = true},
      // A script alone: dropped.
      {.uri = "https://example.com/",
       .new_window = false,
       .user_gesture = false,
       .load = false,
       .browser = false},
      {.uri = "https://example.com/",
       .new_window = true,
       .user_gesture = false,
       .load = false,
       .browser = false},
      {.uri = "file:///etc/passwd",
       .new_window = false,
       .user_gesture = true,
       .load = false,
       .browser = false},
      {.uri = "asset://localhost/%2Ftmp%2Fa.jpg",
       .new_window = false,
       .user_gesture = true,
       .load = false,
       .browser = false},
      {.uri = "javascript:alert(1)",
       .new_window = false,
       .user_gesture = true,
       .load = false,
       .browser = false},
      {.uri = "about:blank",
       .new_window = false,
       .user_gesture = false,
       .load = false,
       .browser = false},
      {.uri = "", .new_window = false, .user_gesture = true, .load = false, .browser = false},
  };
  for (const Case& c : cases) {
    NavigationVerdict verdict = decide_navigation(c.uri, c.new_window, c.user_gesture);
    EXPECT_EQ(verdict.load, c.load) << c.uri;
    EXPECT_EQ(verdict.open_in_browser, c.browser) << c.uri;
  }
}

}  // namespace
}  // namespace tovra::host
