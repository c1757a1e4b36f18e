/*
 * Hooks two WebKit signals, one raised for navigation decisions and one for window creation, and
 * turns both into a call to decide_navigation with the target address, whether a new window is
 * wanted and whether a user gesture caused it. The verdict's two flags are acted on separately:
 * one hands the address to the desktop, the other lets the view load it.
 */
#include "host/gtk/navigation.h"

#include "host/gtk/gobject_ptr.h"
#include "host/navigation_policy.h"

namespace tovra::host::gtk {

namespace {

void open_in_browser(const char* uri) {
  if (!uri || !is_web_link(uri)) return;
  GError* failure = nullptr;
  // A failed launch is dropped silently; GErrorPtr is there only to free the error.
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &failure)) GErrorPtr owned(failure);
}

const char* requested_uri(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves responses to WebKit's default handling; the cast below is valid only for the two
  // navigation types.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = requested_uri(action);
  NavigationVerdict verdict =
      decide_navigation(uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                        webkit_navigation_action_is_user_gesture(action));
  if (verdict.open_in_browser) open_in_browser(uri);
  if (verdict.load) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit the decision has been made here, so its default handler does not run.
  return TRUE;
}

// window.open: never a second window; a web address the user asked for goes to the browser.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = requested_uri(action);
  if (decide_navigation(uri ? uri : "", true, webkit_navigation_action_is_user_gesture(action))
          .open_in_browser)
    open_in_browser(uri);
  return nullptr;
}

}  // namespace

void keep_on_app_pages(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace tovra::host::gtk
