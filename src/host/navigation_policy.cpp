/*
 * Judges an address by its prefix alone. An app page asked for in a new window gets {false,
 * false}: it neither loads nor goes to the browser.
 */
#include "host/navigation_policy.h"

#include "host/app_config.h"

namespace tovra::host {

bool is_app_page(std::string_view uri) {
  return uri.starts_with(app_page_prefix);
}

bool is_web_link(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://");
}

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture) {
  if (!new_window && is_app_page(uri)) return {true, false};
  return {false, is_web_link(uri) && user_gesture};
}

}  // namespace tovra::host
