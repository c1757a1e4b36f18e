// What the window "main" does with a navigation: only pages of the app scheme load in it; a web
// link that the user followed goes to the system browser; everything else is dropped. Pure
// functions; safe from any thread.
#pragma once

#include <string_view>

namespace tovra::host {

// A page served by the app scheme ("tovra://localhost/...").
bool is_app_page(std::string_view uri);
// An http(s) address: the only kind the system browser is given.
bool is_web_link(std::string_view uri);

struct NavigationVerdict {
  bool load = false;             // let the window load it
  bool open_in_browser = false;  // hand the address to the system browser
};

// `new_window`: a target=_blank link or window.open; `user_gesture`: the user clicked.
NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture);

}  // namespace tovra::host
