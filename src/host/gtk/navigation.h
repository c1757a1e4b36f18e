// Keeps a web view on the app's own pages, by navigation_policy.h's verdict: a navigation away
// from the app scheme is refused, a new window is never opened, and a web link the user followed
// goes to the system browser instead. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tovra::host::gtk {

// Decides every navigation of `view` from now on.
void keep_on_app_pages(WebKitWebView* view);

}  // namespace tovra::host::gtk
