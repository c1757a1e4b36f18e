#include "host/navigation_policy.h"

namespace tovra::host {

bool is_app_page(std::string_view uri) {
  return uri.starts_with("tovra://localhost/");
}

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture) {
  if (!new_window && is_app_page(uri)) return {true, false};
  bool web = uri.starts_with("http://") || uri.starts_with("https://");
  return {false, web && user_gesture};
}

}  // namespace tovra::host
