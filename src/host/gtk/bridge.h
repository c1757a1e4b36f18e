// The bridge's native side: a user content manager that injects the page's bridge script into
// pages of the app scheme and receives their calls through one script message handler with
// reply. Each call goes to PageHost::handle_call, marked with whether it came from an app page;
// its answer, whenever it comes, settles the page's promise once (an error text rejects it).
// UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "host/gtk/gobject_ptr.h"

namespace tovra::host::gtk {

class GtkHost;

class Bridge {
 public:
  // `host` must outlive this.
  explicit Bridge(GtkHost& host);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // For the web view to be made with.
  WebKitUserContentManager* content_manager() const { return content_.get(); }
  // The view whose page makes the calls; until it is set, no call counts as an app page's.
  void attach(WebKitWebView* view) { view_ = view; }

  // One call of the page, answered through `reply`.
  void receive_call(JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  GtkHost& host_;
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;  // owned by the window
};

}  // namespace tovra::host::gtk
