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
  for (const Case& c : std::initializer_list<Case>{
           {"tovra://localhost/index.html", false, false, true, false},
           {"tovra://localhost/", false, true, true, false},
           {"tovra://localhost.evil.example/", false, true, false, false},
           {"tovra://localhost@evil.example/", false, true, false, false},
           {"tovra://localhost/index.html", true, true, false, false},  // no second window
           {"https://example.com/", false, true, false, true},
           {"http://example.com/", true, true, false, true},
           {"https://example.com/", false, false, false, false},  // a script alone: dropped
           {"https://example.com/", true, false, false, false},
           {"file:///etc/passwd", false, true, false, false},
           {"asset://localhost/%2Ftmp%2Fa.jpg", false, true, false, false},
           {"javascript:alert(1)", false, true, false, false},
           {"about:blank", false, false, false, false},
           {"", false, true, false, false},
       }) {
    NavigationVerdict verdict = decide_navigation(c.uri, c.new_window, c.user_gesture);
    EXPECT_EQ(verdict.load, c.load) << c.uri;
    EXPECT_EQ(verdict.open_in_browser, c.browser) << c.uri;
  }
}

}  // namespace
}  // namespace tovra::host
